/*
 * Runs window.showModalDialog for book pages. StartModalDialog parses the held request's query,
 * checks the schemes and the nesting depth, then opens a ModalDialogWindow on the dialog profile.
 * It injects dialogArguments ahead of the page's scripts and then loads the page. The window keeps
 * the job: done reads the page's returnValue as JSON and answers it, and the destructor answers
 * "{}" if no answer was sent.
 */
#include "browser/ModalDialog.h"

#include <QBuffer>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QPointer>
#include <QRegularExpression>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <algorithm>

#include "browser/BookView.h"
#include "browser/BrowserSchemes.h"
#include "browser/ReaderProfile.h"

namespace quire {
namespace {

// "dialogWidth: 300px" in the features ("key:value" pairs separated by
// semicolons); 0 when absent or not a number of pixels.
int FeatureSize(const QString& features, const QString& key) {
  // The key must start the text or follow a semicolon, then ":" or "=", one to five digits, an
  // optional "px", then a semicolon or the end; "dialogWidth:80em" does not match and gives 0.
  const QRegularExpression pattern(
      QStringLiteral("(?:^|;)\\s*%1\\s*[:=]\\s*(\\d{1,5})\\s*(?:px)?\\s*(?:;|$)")
          .arg(QRegularExpression::escape(key)),
      QRegularExpression::CaseInsensitiveOption);
  const QRegularExpressionMatch match = pattern.match(features);
  // Clamped, so "dialogWidth: 50px" gives 100 and "dialogHeight: 9999" gives 4096.
  return match.hasMatch() ? std::clamp(match.captured(1).toInt(), 100, 4096) : 0;
}

// How many dialog profiles lie between `profile` and the reader's own.
int DialogDepth(const ReaderProfile* profile) {
  int depth = 0;
  // Climbs the QObject parents, counting each one that is a ReaderProfile, and stops at the first
  // that is not.
  while (profile != nullptr && (profile = qobject_cast<ReaderProfile*>(profile->parent()))) {
    ++depth;
  }
  return depth;
}

void Answer(QWebEngineUrlRequestJob* job, const QString& text) {
  auto* body = new QBuffer(job);
  body->setData(text.toUtf8());
  body->open(QIODevice::ReadOnly);
  job->reply(QByteArrayLiteral("application/json"), body);
}

// The window the dialog's page is shown in. Whichever way it closes (the
// page's window.close(), the window's close button, Escape), the page's
// returnValue is read first and the held request answered.
class ModalDialogWindow : public QDialog {
 public:
  ModalDialogWindow(ReaderProfile& profile, QWidget* parent, VirtualSite* site,
                    QWebEngineUrlRequestJob* job)
      : QDialog(parent), view_(new BookView(profile.Profile(), this)), job_(job) {
    // Closing deletes the window, so the destructor's fallback answer runs once the dialog is
    // gone.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    if (site != nullptr) view_->SetVirtualSite(site);
    // window.close() goes through done, so returnValue is read before the window shuts.
    connect(view_->page(), &QWebEnginePage::windowCloseRequested, this, [this] { done(0); });
    connect(view_->page(), &QWebEnginePage::titleChanged, this, &QWidget::setWindowTitle);
  }

  ~ModalDialogWindow() override {
    // Closed before the page could be asked (the program ending).
    if (job_) Answer(job_, QStringLiteral("{}"));
  }

  BookView* View() const { return view_; }

  void done(int result) override {
    // Further closes while the script's result is pending are ignored.
    if (closing_) return;
    closing_ = true;
    // The callback may run after the window is deleted; the guard makes it do nothing then.
    QPointer<ModalDialogWindow> self(this);
    view_->page()->runJavaScript(
        QStringLiteral("JSON.stringify(window.returnValue === undefined ? {} : "
                       "{value: window.returnValue})"),
        QWebEngineScript::MainWorld, [self, result](const QVariant& value) {
          if (!self) return;
          // An empty result (the script failed) answers "{}", which carries no value.
          if (self->job_)
            Answer(self->job_,
                   value.toString().isEmpty() ? QStringLiteral("{}") : value.toString());
          // Cleared before closing, so the destructor does not answer a second time.
          self->job_ = nullptr;
          self->QDialog::done(result);
        });
  }

 private:
  BookView* view_;  // child of this
  QPointer<QWebEngineUrlRequestJob> job_;
  bool closing_ = false;
};

}  // namespace

std::optional<ModalDialogRequest> ParseModalDialogRequest(const QString& json) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8(), &error);
  // Text that is not JSON, or not an object, is refused.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
  const QJsonObject object = document.object();
  ModalDialogRequest request;
  // A missing "url" gives an empty URL, which is invalid and refused.
  request.url = QUrl(object.value(QLatin1String("url")).toString(), QUrl::StrictMode);
  if (!request.url.isValid()) return std::nullopt;
  // Written again from the parsed value, so that what reaches the dialog's
  // page is a JSON value and nothing else.
  const QJsonValue arguments = object.value(QLatin1String("args"));
  // Wrapping in a one-element array, writing it compactly and cutting off the brackets gives just
  // the value: {"a":1} becomes [{"a":1}], then {"a":1}.
  request.arguments =
      arguments.isUndefined() || arguments.isNull()
          ? QStringLiteral("null")
          : QString::fromUtf8(QJsonDocument(QJsonArray{arguments}).toJson(QJsonDocument::Compact))
                .mid(1)
                .chopped(1);
  const QString features = object.value(QLatin1String("features")).toString();
  request.width = FeatureSize(features, QStringLiteral("dialogWidth"));
  request.height = FeatureSize(features, QStringLiteral("dialogHeight"));
  return request;
}

void StartModalDialog(QWebEngineUrlRequestJob* job, BookView& opener) {
  const std::optional<ModalDialogRequest> request =
      ParseModalDialogRequest(QUrlQuery(job->requestUrl()).query(QUrl::FullyDecoded));
  // The ReaderProfile is the engine profile's parent; without one no dialog opens.
  auto* reader_profile = qobject_cast<ReaderProfile*>(opener.page()->profile()->parent());
  // The reader's own profile is depth 0, so three dialogs can nest, and one opened from the third
  // dialog's profile (depth 3) is refused.
  if (!request || request->url.scheme() != QLatin1String(kEappScheme) ||
      job->initiator().scheme() != QLatin1String(kEappScheme) || reader_profile == nullptr ||
      DialogDepth(reader_profile) >= kMaxModalDialogDepth) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  auto* dialog =
      new ModalDialogWindow(reader_profile->DialogProfile(), opener.window(), opener.Site(), job);
  // Without sizes in the features the window is 500 by 400.
  dialog->resize(request->width > 0 ? request->width : 500,
                 request->height > 0 ? request->height : 400);
  QWebEngineScript arguments;
  arguments.setName(QStringLiteral("quire-dialog-arguments"));
  // Runs at document creation in the main world, top frame only, so dialogArguments exists before
  // the page's own scripts.
  arguments.setInjectionPoint(QWebEngineScript::DocumentCreation);
  arguments.setWorldId(QWebEngineScript::MainWorld);
  arguments.setRunsOnSubFrames(false);
  arguments.setSourceCode(QStringLiteral("window.dialogArguments = %1;").arg(request->arguments));
  dialog->View()->page()->scripts().insert(arguments);
  // Loaded only after the script is inserted, so the first document already gets it.
  dialog->View()->page()->setUrl(request->url);
  dialog->show();
}

}  // namespace quire
