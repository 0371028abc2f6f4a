// FindBar: the slim find-in-page bar under the page. It asks the engine
// (QWebEnginePage::findText), which marks every match in the page and its
// frames and reports "n of N"; the field shows when nothing is found. Case
// is ignored unless the "Aa" toggle is on. The bar belongs to its parent
// (Qt ownership); the view must outlive it.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineView>
#include <QWidget>

namespace quire {

class FindBar : public QWidget {
  Q_OBJECT
 public:
  FindBar(QWebEngineView* view, QWidget* parent);

  // Shows the bar with the focus in its field, the text selected.
  void Open();
  // Hides the bar and takes the marks off the page; the focus goes back to
  // the page.
  void Close();
  // The next or previous match of the field's text (Enter / Shift+Enter in
  // the field, F3 / Shift+F3 in the window); opens the bar when it is hidden.
  void FindNext();
  void FindPrevious();

  QLineEdit* Field() const { return field_; }
  QLabel* Count() const { return count_; }
  QToolButton* MatchCase() const { return match_case_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Direction { kForward, kBackward };
  void Find(Direction direction);
  void ShowNotFound(bool not_found);

  QWebEngineView* view_;
  QLineEdit* field_;
  QLabel* count_;
  QToolButton* match_case_;
  QPalette field_palette_;
};

}  // namespace quire
