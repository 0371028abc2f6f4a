/*
 * Adds the reader's own accessibility interfaces to Qt through a factory installed once. Qt calls
 * ReaderInterface with each object's class name as the key. It returns a replacement application
 * interface that adds the open menus as children, a tool-bar role for the toolbar panel, or a link
 * interface for a clickable label whose link property is set. For anything else it returns null,
 * so Qt makes its default interface. MarkAsLink sets that property, which is read when an
 * interface is made.
 */
#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMetaObject>

namespace quire {
namespace {

// The dynamic property name shared by MarkAsLink and ReaderInterface.
constexpr char kLinkProperty[] = "quireAccessibleLink";

// A clickable label that is a link: its text is its name, and pressing it
// clicks it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

  QString text(QAccessible::Text type) const override {
    // An explicit accessible name wins; otherwise the label's own text serves as the name.
    if (type == QAccessible::Name && widget()->accessibleName().isEmpty()) {
      if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text();
    }
    return QAccessibleWidget::text(type);
  }

  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.linked = true;
    return state;
  }

  QStringList actionNames() const override {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
  }

  void doAction(const QString& name) override {
    if (name == pressAction()) {
      // Queued, so clicked is emitted after the assistive call returns rather than inside it; the
      // signal is found by its name.
      QMetaObject::invokeMethod(widget(), "clicked", Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

// The application, with its open pop-up menus among its windows: Qt leaves
// pop-ups out of the tree, so a screen reader walking it from the top never
// found the open Bookmarks menu or a context menu.
class ApplicationWithMenus : public QAccessibleApplication {
 public:
  // Qt's windows come first, then the visible menus in topLevelWidgets order, an ordering that
  // child and indexOfChild share. Example: with 2 windows and one open menu, index 2 is that menu
  // and index 3 gives null.
  int childCount() const override {
    return QAccessibleApplication::childCount() + static_cast<int>(OpenMenus().size());
  }

  QAccessibleInterface* child(int index) const override {
    const int windows = QAccessibleApplication::childCount();
    if (index < windows) return QAccessibleApplication::child(index);
    const QList<QMenu*> menus = OpenMenus();
    return index - windows < menus.size()
               ? QAccessible::queryAccessibleInterface(menus[index - windows])
               : nullptr;
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    const int index = QAccessibleApplication::indexOfChild(child);
    // Qt's own index, or the result for a null child, is returned unchanged; only a child Qt does
    // not know is looked up among the menus.
    if (index >= 0 || child == nullptr) return index;
    const int at = static_cast<int>(OpenMenus().indexOf(qobject_cast<QMenu*>(child->object())));
    return at < 0 ? -1 : QAccessibleApplication::childCount() + at;
  }

 private:
  static QList<QMenu*> OpenMenus() {
    QList<QMenu*> menus;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* menu = qobject_cast<QMenu*>(top); menu != nullptr && menu->isVisible()) {
        menus << menu;
      }
    }
    return menus;
  }
};

QAccessibleInterface* ReaderInterface(const QString& key, QObject* object) {
  if (object != nullptr && object == qApp && key == QLatin1String("QApplication")) {
    return new ApplicationWithMenus();
  }
  if (object == nullptr || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (key == QLatin1String("quire::ToolbarPanel")) {
    return new QAccessibleWidget(widget, QAccessible::ToolBar);
  }
  if (key == QLatin1String("quire::ClickableLabel") && widget->property(kLinkProperty).toBool()) {
    return new LinkAccessible(widget);
  }
  return nullptr;
}

}  // namespace

void InstallReaderAccessibility() {
  // A function-local static, so the factory is installed on the first call only and its
  // initialisation is thread-safe.
  static const bool installed = [] {
    QAccessible::installFactory(ReaderInterface);
    return true;
  }();
  (void)installed;
}

void MarkAsLink(QWidget* label, bool link) {
  label->setProperty(kLinkProperty, link);
}

}  // namespace quire
