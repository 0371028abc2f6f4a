#include "app/Accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QMetaObject>

namespace quire {
namespace {

constexpr char kLinkProperty[] = "quireAccessibleLink";

// A clickable label that is a link: its text is its name, and pressing it
// clicks it.
class LinkAccessible : public QAccessibleWidget {
 public:
  explicit LinkAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::Link) {}

  QString text(QAccessible::Text type) const override {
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
      QMetaObject::invokeMethod(widget(), "clicked", Qt::QueuedConnection);
      return;
    }
    QAccessibleWidget::doAction(name);
  }
};

QAccessibleInterface* ReaderInterface(const QString& key, QObject* object) {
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
