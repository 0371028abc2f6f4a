// ToolbarPanel: the reader window's toolbar, which places the book's buttons
// and its header picture and moves what does not fit into an overflow menu.
#pragma once

#include <QFrame>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>
#include <vector>

#include "app/ClickableLabel.h"
#include "app/ReaderLayout.h"

namespace quire {

// The toolbar panel: the buttons from its left edge, the header picture (in
// its header frame) at its right edge, and after the last button shown the
// "\u00bb" button, whose menu holds the buttons that do not fit (FitToolbar
// decides; nothing ever lies on top of a button) and the reader's own
// commands. It arranges itself whenever its width changes.
class ToolbarPanel : public QFrame {
  Q_OBJECT
 public:
  explicit ToolbarPanel(QWidget* parent);
  // The frame at the right edge that holds the header picture; child of this.
  QFrame* HeaderFrame() const { return header_frame_; }
  // The header picture, inside HeaderFrame().
  ClickableLabel* HeaderPicture() const { return header_picture_; }
  // "\u00bb", child of this; always shown.
  QToolButton* OverflowButton() const { return overflow_button_; }
  // Child of OverflowButton(); its owner fills and shows it.
  QMenu* OverflowMenu() const { return overflow_menu_; }
  // The toolbar's buttons (children of this) and their places, one each.
  void SetButtons(std::vector<QToolButton*> buttons, std::vector<ToolbarButtonPlace> places);
  // The header picture at its full size; a null picture for none.
  void SetHeaderPicture(const QPixmap& picture);
  // The buttons that have a place but stand in the overflow menu, in order.
  std::vector<QToolButton*> OverflowButtons() const;
  void Arrange();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QFrame* header_frame_;
  ClickableLabel* header_picture_;
  QToolButton* overflow_button_;
  QMenu* overflow_menu_;
  std::vector<QToolButton*> buttons_;
  std::vector<ToolbarButtonPlace> places_;
  QPixmap picture_;
  ToolbarFit fit_;
};

}  // namespace quire
