// The modal dialog of the books' era (window.showModalDialog): the page's
// script waits while a window shows another book page, then gets that
// page's window.returnValue.
//
// The page compatibility script asks for kModalDialogPath on the page's own
// scheme and host with a synchronous request whose query is the dialog's
// request as JSON; the "eapp" handler hands that request here and holds it,
// unanswered, while the dialog is open, so the page's script waits without
// any loop of the reader's own; closing the dialog answers it with
// {"value": returnValue} as JSON.
//
// The dialog's page must not share the waiting page's process (it would
// wait behind the script), so it is shown on a profile of its own
// (ReaderProfile::DialogProfile), which the engine never puts in another
// profile's process.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>
#include <string_view>

class QWebEngineUrlRequestJob;

namespace quire {

class BookView;

// The reserved path of a dialog's request on a book's scheme and host.
inline constexpr char kModalDialogPath[] = "/quire:modal-dialog";

struct ModalDialogRequest {
  QUrl url;           // the dialog's page, resolved against the opener's
  QString arguments;  // window.dialogArguments as JSON ("null" when none)
  int width = 0;      // from the features' dialogWidth, in pixels; 0 when not given
  int height = 0;     // from dialogHeight
};

// The request in the JSON text of a dialog's request; nullopt when it is
// malformed. Sizes are kept within 100 to 4096 pixels.
std::optional<ModalDialogRequest> ParseModalDialogRequest(const QString& json);

// Answers `job` (a request for kModalDialogPath from a book page shown by
// `opener`, which serves the "eapp" scheme) when the dialog it asks for
// closes: the dialog's page is shown in an application-modal window over
// `opener`. Only book pages ("eapp:") open, and dialogs nest at most
// kMaxModalDialogDepth deep; anything else fails the request at once (the
// script then gets undefined).
inline constexpr int kMaxModalDialogDepth = 3;
void StartModalDialog(QWebEngineUrlRequestJob* job, BookView& opener);

}  // namespace quire
