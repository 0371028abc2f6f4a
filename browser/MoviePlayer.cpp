/*
 * Builds a script that makes Flash movies play in pages of the 'eapp:' scheme, and installs it in
 * a profile's main world. MoviePlayerScript fills kScriptTemplate with three values: the player's
 * path, the fetch() routing chosen by FetchShimForThisEngine, and the module names.
 * InstallMoviePlayer then hands the text to InstallProfileScript under kScriptName. In each
 * document the script first adds the Flash plug-in entry and replaces fetch(). It then waits for
 * an <object> or <embed> before marking movie elements, starting the module downloads and loading
 * ruffle.js. Its per-document state (loaded, framesSettled, framesSettledAt) is read back through
 * window functions that MovieFramesQuery and MovieFramesTimingQuery call.
 */
#include "browser/MoviePlayer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineProfile>
#include <QtGlobal>

#include "browser/ProfileScripts.h"
#include "browser/RuffleFiles.h"

namespace quire {
namespace {

// Key under which the filled template is given to InstallProfileScript; it is the same on every
// call of InstallMoviePlayer, so each install of the player uses this one name.
constexpr char kScriptName[] = "quire-movie-player";

// %1: kRufflePath; %2: whether fetch() of the page's own scheme goes through
// XMLHttpRequest; %3: the player's module names, a JSON array. Ruffle's
// requests are told apart by their call stack, which passes through its
// scripts under kRufflePath. XMLHttpRequest gives status 0 for a local file
// it read; the Response says 200 then, and a failure is a network error, as
// fetch() reports it.
constexpr char kScriptTemplate[] = R"JS(
(function () {
  'use strict';
  if (location.protocol !== 'eapp:') return;
  var playerPath = '%1';
  var shimOwnScheme = %2;
  var base = location.protocol + '//' + location.host + playerPath;
  var nativeFetch = window.fetch;
  var moduleNames = %3;

  // The plug-in as detection scripts look for it, there before any script
  // of the page runs: navigator.plugins["Shockwave Flash"] with a
  // description that reads as version 32, and its MIME types. The player's
  // own scripts load only when a movie appears; the file name is the one
  // the player gives its own entry, which tells it the plug-in is itself.
  function listOf(target, items, key) {
    items.forEach(function (item, index) {
      target[index] = item;
      if (item[key] && !(item[key] in target)) target[item[key]] = item;
    });
    var hidden = function (name, value) {
      Object.defineProperty(target, name, {value: value, configurable: true});
    };
    hidden('length', items.length);
    hidden('item', function (index) { return items[index >>> 0] || null; });
    hidden('namedItem', function (name) {
      for (var i = 0; i < items.length; ++i) if (items[i][key] === name) return items[i];
      return null;
    });
    hidden(Symbol.iterator, function () { return items[Symbol.iterator](); });
    return target;
  }
  function installFlashEntry() {
    if (navigator.plugins.namedItem('Shockwave Flash')) return;
    var flash = {name: 'Shockwave Flash', description: 'Shockwave Flash 32.0 r0',
                 filename: 'ruffle.js', version: '32.0.0.0'};
    var types = [['application/x-shockwave-flash', 'swf'], ['application/futuresplash', 'spl'],
                 ['application/x-shockwave-flash2-preview', 'swf'],
                 ['application/vnd.adobe.flash.movie', 'swf']].map(function (entry) {
      return {type: entry[0], description: 'Shockwave Flash', suffixes: entry[1],
              enabledPlugin: flash};
    });
    listOf(flash, types, 'type');
    var plugins = listOf({}, Array.prototype.slice.call(navigator.plugins).concat([flash]), 'name');
    Object.defineProperty(plugins, 'refresh', {value: function () {}, configurable: true});
    var mimeTypes =
        listOf({}, Array.prototype.slice.call(navigator.mimeTypes).concat(types), 'type');
    Object.defineProperty(navigator, 'plugins', {value: plugins, configurable: true});
    Object.defineProperty(navigator, 'mimeTypes', {value: mimeTypes, configurable: true});
  }
  installFlashEntry();

  function fromPlayer() {
    return String(new Error().stack).indexOf(playerPath) >= 0;
  }

  function throughXhr(url, input, init) {
    init = init || {};
    var method = init.method || (input instanceof Request ? input.method : 'GET');
    return new Promise(function (resolve, reject) {
      var xhr = new XMLHttpRequest();
      xhr.open(method, url.href, true);
      // A Blob stays in the engine's own store until it is read, and the
      // Response streams it: a large body arrives several times faster than
      // as an ArrayBuffer, and WebAssembly compiles while it is read.
      xhr.responseType = 'blob';
      var headers = new Headers(init.headers || (input instanceof Request ? input.headers : {}));
      headers.forEach(function (value, name) { xhr.setRequestHeader(name, value); });
      xhr.onload = function () {
        var status = xhr.status === 0 ? 200 : xhr.status;
        var type = xhr.getResponseHeader('Content-Type');
        var response = new Response(status === 204 ? null : xhr.response, {
          status: status,
          statusText: xhr.statusText,
          headers: type ? {'Content-Type': type} : {}
        });
        Object.defineProperty(response, 'url', {value: url.href});
        resolve(response);
      };
      xhr.onerror = xhr.onabort = function () {
        reject(new TypeError('Failed to fetch ' + url.href));
      };
      xhr.send(init.body === undefined ? null : init.body);
    });
  }

  // The player's module, asked for as soon as the document shows a Flash
  // movie, while the player's scripts load: url -> the pending Response,
  // taken by the first request for it.
  var early = {};

  window.fetch = function (input, init) {
    var url;
    try {
      url = new URL(input instanceof Request ? input.url : String(input), document.baseURI);
    } catch (error) {
      return nativeFetch.apply(this, arguments);
    }
    var ownScheme = url.protocol === location.protocol;
    var localFile = url.protocol === 'file:';
    if (!ownScheme && !localFile && fromPlayer()) {
      return Promise.reject(new TypeError('A movie may not load ' + url.href));
    }
    if (early[url.href] && !init && !(input instanceof Request)) {
      var response = early[url.href];
      delete early[url.href];
      return response;
    }
    if (localFile || (ownScheme && shimOwnScheme)) return throughXhr(url, input, init);
    return nativeFetch.apply(this, arguments);
  };

  function fetchModulesEarly() {
    moduleNames.forEach(function (name) {
      var url = new URL(base + name);
      var response = shimOwnScheme ? throughXhr(url) : nativeFetch.call(window, url.href);
      response.catch(function () {});  // the player hears of a failure
      early[url.href] = response;
    });
  }

  // What the plug-in gave movies and the player does not, put on each
  // movie element before the player takes it in (the watcher below is
  // older than the player's own, so it runs first):
  // - an <object> written with an id and no name, as pages wrote it for
  //   the ActiveX control, is known to its movie by that id
  //   (ExternalInterface.objectID, which the player reads from the name);
  // - a movie of the book, which plays from the book's temporary folder on
  //   another origin than its page, may script its page under
  //   allowScriptAccess="sameDomain" as it did when both came from the
  //   book. Movies from anywhere else are never loaded (fetch() above and
  //   the local-file guard).
  function movieAddress(element) {
    if (element.localName === 'embed') return element.getAttribute('src');
    if (element.getAttribute('data')) return element.getAttribute('data');
    var param = element.querySelector(':scope > param[name="movie" i], :scope > param[name="src" i]');
    return param ? param.getAttribute('value') : null;
  }
  function fromTheBook(address) {
    if (!address) return false;
    try {
      var url = new URL(address, document.baseURI);
      return url.protocol === 'file:' ||
          (url.protocol === location.protocol && url.host === location.host);
    } catch (error) {
      return false;
    }
  }
  function sameDomainOnly(value) {
    return value !== null && value.toLowerCase() === 'samedomain';
  }
  function prepareMovie(element) {
    if (element.localName === 'object' && element.id && !element.hasAttribute('name')) {
      element.setAttribute('name', element.id);
    }
    if (!fromTheBook(movieAddress(element))) return;
    if (sameDomainOnly(element.getAttribute('allowscriptaccess'))) {
      element.setAttribute('allowscriptaccess', 'always');
    }
    if (element.localName !== 'object') return;
    var params = element.querySelectorAll(':scope > param[name="allowscriptaccess" i]');
    for (var i = 0; i < params.length; ++i) {
      if (sameDomainOnly(params[i].getAttribute('value'))) params[i].setAttribute('value', 'always');
    }
  }
  function prepareMovies(root) {
    if (root.localName === 'object' || root.localName === 'embed') prepareMovie(root);
    if (!root.querySelectorAll) return;
    var elements = root.querySelectorAll('object, embed');
    for (var i = 0; i < elements.length; ++i) prepareMovie(elements[i]);
  }

  var loaded = false;
  function loadPlayer() {
    if (loaded) return;
    loaded = true;
    prepareMovies(document);
    new MutationObserver(function (records) {
      records.forEach(function (record) {
        for (var i = 0; i < record.addedNodes.length; ++i) prepareMovies(record.addedNodes[i]);
      });
    }).observe(document.documentElement, {childList: true, subtree: true});
    // Compiling the module is most of the player's start; its bytes are
    // on their way while the scripts load. Other plug-in content (a PDF, a
    // video) may need no player, so only Flash is a reason.
    if (document.querySelector(flashSelector) !== null) fetchModulesEarly();
    window.RufflePlayer = window.RufflePlayer || {};
    window.RufflePlayer.config = {
      publicPath: base,
      autoplay: 'on',
      unmuteOverlay: 'hidden',
      splashScreen: false,
      warnOnUnsupportedContent: false,
      upgradeToHttps: false,
      allowScriptAccess: true,
      favorFlash: false,
      openUrlMode: 'allow',
      logLevel: 'error'
    };
    var script = document.createElement('script');
    script.src = base + 'ruffle.js';
    script.onload = function () { requestAnimationFrame(watchFirstFrames); };
    script.onerror = function () { framesSettled = 'none'; };
    (document.head || document.documentElement).appendChild(script);
  }
  // 'waiting' while a movie of this document or of a frame inside it has
  // not drawn, 'drawn' once all have, 'none' when there are none. Frames of
  // the book share the page's origin; others cannot be asked and hold none
  // of the book's movies.
  window.quireMovieFrames = function () {
    var states = [loaded ? (framesSettled || 'waiting') : 'none'];
    for (var i = 0; i < window.frames.length; ++i) {
      try {
        var inner = window.frames[i].quireMovieFrames;
        if (typeof inner === 'function') states.push(inner());
      } catch (error) {
      }
    }
    if (states.indexOf('waiting') >= 0) return 'waiting';
    return states.indexOf('drawn') >= 0 ? 'drawn' : 'none';
  };
  // How many milliseconds ago the last of those documents to draw had
  // drawn (each document on its own clock), or null while none has.
  window.quireMovieFramesAge = function () {
    var ages = framesSettled === 'drawn' ? [performance.now() - framesSettledAt] : [];
    for (var i = 0; i < window.frames.length; ++i) {
      try {
        var inner = window.frames[i].quireMovieFramesAge;
        var age = typeof inner === 'function' ? inner() : null;
        if (age !== null) ages.push(age);
      } catch (error) {
      }
    }
    return ages.length > 0 ? Math.min.apply(null, ages) : null;
  };
  // The first frames: once every player of the document has its movie
  // (readyState 2, "loaded") and two frames have been painted after that.
  // A document whose elements were none of them Flash has no player.
  var framesSettled = null;
  var framesSettledAt = 0;
  var framesWatched = 0;
  // A movie's fscommand reaches the page's NAME_DoFSCommand(command, args),
  // NAME being the id (or name) the page gave the movie, as with the plug-in.
  function connectCommands(players) {
    for (var i = 0; i < players.length; ++i) {
      var player = players[i];
      if (player.quireCommands) continue;
      player.quireCommands = true;
      var name = player.id || player.getAttribute('name');
      if (!name) continue;
      player.onFSCommand = (function (handlerName) {
        return function (command, args) {
          var handler = window[handlerName + '_DoFSCommand'];
          if (typeof handler === 'function') handler(command, args);
          return true;
        };
      })(name);
    }
  }
  function watchFirstFrames() {
    var players = document.querySelectorAll('ruffle-object, ruffle-embed');
    connectCommands(players);
    var ready = players.length > 0;
    for (var i = 0; i < players.length && ready; ++i) ready = players[i].readyState >= 2;
    if (ready) {
      requestAnimationFrame(function () {
        requestAnimationFrame(function () {
          framesSettled = 'drawn';
          framesSettledAt = performance.now();
        });
      });
    } else if (players.length === 0 && ++framesWatched > 10) {
      framesSettled = 'none';
    } else {
      requestAnimationFrame(watchFirstFrames);
    }
  }
  var flashSelector = 'object[classid*="D27CDB6E" i], object[type*="flash" i], ' +
      'object[data*=".swf" i], embed[type*="flash" i], embed[src*=".swf" i], ' +
      'param[name="movie" i]';
  function hasMovies() {
    return document.querySelector('object, embed') !== null;
  }
  document.addEventListener('DOMContentLoaded', function () {
    if (hasMovies()) {
      loadPlayer();
      return;
    }
    var watcher = new MutationObserver(function () {
      if (!hasMovies()) return;
      watcher.disconnect();
      loadPlayer();
    });
    watcher.observe(document.documentElement, {childList: true, subtree: true});
  });
})();
)JS";

}  // namespace

// Evaluated in the main world of the top document. window.quireMovieFrames reports its own
// document, then asks each child frame whose window it can read, skipping any that throw.
// 'waiting' wins over everything, then 'drawn', else 'none': a top document with no <object> or
// <embed> ('none') holding a frame whose movies drew ('drawn') answers 'drawn'. A document settles
// as 'drawn' two animation frames after all its ruffle-object and ruffle-embed elements reach
// readyState 2. It settles as 'none' when ruffle.js fails to load or no player element appears
// within the first eleven polls.
QString MovieFramesQuery() {
  // The typeof guard answers 'none' where the template never defined the function, as on pages of
  // other schemes, where the script returns at its first check.
  return QStringLiteral(
      "typeof window.quireMovieFrames === 'function' ? window.quireMovieFrames() : 'none'");
}

// For each readable document settled as 'drawn', quireMovieFramesAge takes performance.now() minus
// the moment it settled, and returns the smallest of these, so the most recent draw. A top
// document that drew 500 ms ago and a frame that drew 120 ms ago give 120. Each age is taken when
// the query runs, on that document's own clock. The age can already be a number while the state is
// 'waiting', when one document has drawn and another has not.
QString MovieFramesTimingQuery() {
  // Both functions run in one synchronous evaluation, so no page script runs between reading the
  // state and reading the age; without the script the answer is ['none', null].
  return QStringLiteral(
      "typeof window.quireMovieFrames === 'function' ? "
      "[window.quireMovieFrames(), window.quireMovieFramesAge()] : ['none', null]");
}

// Chosen when this file is compiled, from the Qt it is built against, not from the engine found at
// run time.
FetchShim FetchShimForThisEngine() {
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
  // From 6.6 on only file: URLs go through XMLHttpRequest; fetch() of the page's own scheme stays
  // the engine's.
  return FetchShim::kFilesOnly;
#else
  // Before 6.6 every fetch() of the page's own scheme is answered through XMLHttpRequest as well
  // as file: URLs.
  return FetchShim::kSameScheme;
#endif
}

// Fills the three placeholders of kScriptTemplate. The filled fetch() replacement answers file:
// URLs through XMLHttpRequest with a Blob body, and with kSameScheme the page's own scheme too. It
// turns status 0 into 200 and gives a 204 no body. When the call stack passes through the player's
// path, it refuses any other URL. A prefetched module's pending Response goes to the first plain
// fetch(url) for it, with no init and no Request object; after that the URL is fetched anew.
QString MoviePlayerScript(FetchShim shim, const std::vector<std::string>& module_names) {
  // An empty vector gives [], and the script then starts no early module downloads.
  QJsonArray names;
  // Each name is read as UTF-8; in the page each becomes the player's base URL plus that name,
  // fetched as soon as a Flash selector matches when the player loads.
  for (const std::string& name : module_names) names.append(QString::fromStdString(name));
  // The three-argument arg() replaces %1, %2 and %3 in one pass, so a % sign inside the path or
  // the JSON is not taken as a further placeholder. %2 becomes the bare JavaScript literal true or
  // false and %3 compact JSON such as ["a","b"], both read as code, while %1 lands inside single
  // quotes.
  return QString::fromLatin1(kScriptTemplate)
      .arg(QString::fromLatin1(kRufflePath),
           shim == FetchShim::kSameScheme ? QStringLiteral("true") : QStringLiteral("false"),
           QString::fromUtf8(QJsonDocument(names).toJson(QJsonDocument::Compact)));
}

void InstallMoviePlayer(QWebEngineProfile& profile, FetchShim shim,
                        const std::vector<std::string>& module_names) {
  // Builds the script text anew on each call from the given shim and module names.
  InstallProfileScript(profile, QString::fromLatin1(kScriptName),
                       MoviePlayerScript(shim, module_names), QWebEngineScript::MainWorld);
}

}  // namespace quire
