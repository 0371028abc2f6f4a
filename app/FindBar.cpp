/*
 * Drives the page engine's find-in-page from a small bar: typing, the case toggle, the arrow
 * buttons and Enter in the field all go through Find, which asks QWebEnginePage::findText and
 * shows the answer when it comes back asynchronously. The bar starts hidden; FindNext and
 * FindPrevious open it first when needed, and Close clears the engine's marks, the count and the
 * not-found colouring together. The field's original palette is saved once, and ShowNotFound
 * always starts from that copy.
 */
#include "app/FindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>

namespace quire {

FindBar::FindBar(QWebEngineView* view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      field_(new QLineEdit(this)),
      count_(new QLabel(this)),
      match_case_(new QToolButton(this)) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(4, 2, 4, 2);
  layout->setSpacing(4);
  auto* previous = new QToolButton(this);
  auto* next = new QToolButton(this);
  auto* close = new QToolButton(this);
  previous->setArrowType(Qt::UpArrow);
  previous->setToolTip(tr("Previous match (Shift+F3)"));
  previous->setAccessibleName(tr("Previous match"));
  next->setArrowType(Qt::DownArrow);
  next->setToolTip(tr("Next match (F3)"));
  next->setAccessibleName(tr("Next match"));
  match_case_->setText(tr("Aa"));
  match_case_->setCheckable(true);
  match_case_->setToolTip(tr("Match case"));
  match_case_->setAccessibleName(tr("Match case"));
  close->setText(QStringLiteral("\u00d7"));
  close->setToolTip(tr("Close (Escape)"));
  close->setAccessibleName(tr("Close the find bar"));
  field_->setPlaceholderText(tr("Find in page"));
  field_->setAccessibleName(tr("Find in page"));
  field_->setClearButtonEnabled(true);
  // The field's own clear button.
  for (QToolButton* clear : field_->findChildren<QToolButton*>()) {
    clear->setAccessibleName(tr("Clear"));
  }
  count_->setAccessibleName(tr("Matches"));
  setAccessibleName(tr("Find in page"));
  // The filter catches Enter in the field before QLineEdit handles it, so Shift+Enter can search
  // backward.
  field_->installEventFilter(this);
  // Saved before any colouring, so ShowNotFound(false) can restore exactly this palette.
  field_palette_ = field_->palette();
  layout->addWidget(field_, 1);
  layout->addWidget(previous);
  layout->addWidget(next);
  layout->addWidget(match_case_);
  layout->addWidget(count_);
  layout->addWidget(close);

  // A new text or case setting searches forward again, so the count and marks follow each
  // keystroke.
  connect(field_, &QLineEdit::textChanged, this, [this] { Find(Direction::kForward); });
  connect(match_case_, &QToolButton::toggled, this, [this] { Find(Direction::kForward); });
  connect(previous, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(next, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(close, &QToolButton::clicked, this, [this] { Close(); });
  hide();
}

void FindBar::Open() {
  show();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
}

void FindBar::Close() {
  hide();
  // An empty search text tells the engine to drop its marks.
  view_->page()->findText(QString());
  count_->clear();
  ShowNotFound(false);
  view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() {
  if (isHidden()) Open();
  Find(Direction::kForward);
}

void FindBar::FindPrevious() {
  if (isHidden()) Open();
  Find(Direction::kBackward);
}

void FindBar::Find(Direction direction) {
  const QString text = field_->text();
  // An emptied field clears the marks and the count instead of searching for nothing.
  if (text.isEmpty()) {
    view_->page()->findText(QString());
    count_->clear();
    ShowNotFound(false);
    return;
  }
  QWebEnginePage::FindFlags flags;
  if (direction == Direction::kBackward) flags |= QWebEnginePage::FindBackward;
  if (match_case_->isChecked()) flags |= QWebEnginePage::FindCaseSensitively;
  // The callback can run after the bar is deleted; the QPointer then reads null and the answer is
  // ignored.
  const QPointer<FindBar> bar(this);
  view_->page()->findText(text, flags, [bar, text](const QWebEngineFindTextResult& result) {
    // An answer for a text the field no longer holds is stale.
    if (bar == nullptr || bar->field_->text() != text) return;
    const int matches = result.numberOfMatches();
    bar->ShowNotFound(matches == 0);
    // For example, the third of seven matches shows as "3 of 7".
    bar->count_->setText(matches == 0 ? tr("Not found")
                                      : tr("%1 of %2").arg(result.activeMatch()).arg(matches));
  });
}

void FindBar::ShowNotFound(bool not_found) {
  // Each call starts from the saved palette, so a later false undoes the tint.
  QPalette palette = field_palette_;
  if (not_found) {
    palette.setColor(QPalette::Base, QColor(0xff, 0xd0, 0xd0));
    palette.setColor(QPalette::Text, Qt::black);
  }
  field_->setPalette(palette);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      Find(key->modifiers() & Qt::ShiftModifier ? Direction::kBackward : Direction::kForward);
      // Returning true consumes the key so the line edit does not also act on Enter.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace quire
