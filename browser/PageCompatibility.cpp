/*
 * Supplies a main-world script that, only on 'eapp:' pages, adds what older pages expected: XML
 * methods on Node, an ActiveXObject factory, attachEvent and its kin, document.selection,
 * clipboardData, showModalDialog, createPopup, alpha() filters as opacity, <bgsound> and <xml>
 * islands. Most additions go through define or defineGetter, which skip names already present; the
 * style getter and island getters are redefined outright. The closure caches listener wrappers,
 * the page's last clipboard text, the page source and mended style declarations. A capture-phase
 * DOMContentLoaded handler finishes the work that needs the parsed document.
 */
#include "browser/PageCompatibility.h"

#include <QWebEngineProfile>

#include "browser/ProfileScripts.h"

namespace quire {
namespace {

// Each item adds only a name the engine lacks (`define`), so the engine's
// own interfaces always win. Pages of that era told browsers apart by these
// very names ("if (window.ActiveXObject)"), and took the branch written for
// the control; the answers here make that branch work.
constexpr char kScript[] = R"JS(
(function () {
  'use strict';
  if (location.protocol !== 'eapp:') return;

  function define(target, name, value) {
    if (!target || name in target) return;
    Object.defineProperty(target, name, {value: value, configurable: true, writable: true});
  }
  function defineGetter(target, name, get) {
    if (!target || name in target) return;
    Object.defineProperty(target, name, {get: get, configurable: true});
  }
  function isXmlNode(node) {
    var owner = node.nodeType === 9 ? node : node.ownerDocument;
    return owner instanceof XMLDocument;
  }

  // XML documents as MSXML gave them: XPath through document.evaluate,
  // transformations through XSLTProcessor.
  function nodeList(nodes) {
    Object.defineProperty(nodes, 'item', {value: function (index) { return nodes[index] || null; }});
    return nodes;
  }
  function evaluate(node, expression, type) {
    var owner = node.nodeType === 9 ? node : node.ownerDocument;
    var root = owner.documentElement;
    var namespaces = function (prefix) { return root ? root.lookupNamespaceURI(prefix) : null; };
    return owner.evaluate(String(expression), node, namespaces, type, null);
  }
  define(Node.prototype, 'selectNodes', function (expression) {
    var result = evaluate(this, expression, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE);
    var nodes = [];
    for (var i = 0; i < result.snapshotLength; ++i) nodes.push(result.snapshotItem(i));
    return nodeList(nodes);
  });
  define(Node.prototype, 'selectSingleNode', function (expression) {
    return evaluate(this, expression, XPathResult.FIRST_ORDERED_NODE_TYPE).singleNodeValue;
  });
  define(Node.prototype, 'transformNode', function (stylesheet) {
    var processor = new XSLTProcessor();
    processor.importStylesheet(stylesheet);
    var result = processor.transformToDocument(this);
    if (!result || !result.documentElement) return '';
    var root = result.documentElement;
    if (root.namespaceURI === 'http://www.w3.org/1999/xhtml') return root.outerHTML;
    return new XMLSerializer().serializeToString(root);
  });
  // .xml and .text of XML nodes; the engine's HTML elements keep theirs.
  defineGetter(Node.prototype, 'xml', function () {
    return isXmlNode(this) ? new XMLSerializer().serializeToString(this) : undefined;
  });
  defineGetter(Node.prototype, 'text', function () {
    return isXmlNode(this) ? this.textContent : undefined;
  });

  function setReadyState(target, state) {
    Object.defineProperty(target, 'readyState', {value: state, configurable: true, writable: true});
  }
  function newXmlDocument() {
    var doc = document.implementation.createDocument(null, null, null);
    doc.async = true;
    doc.validateOnParse = true;
    doc.preserveWhiteSpace = false;
    doc.resolveExternals = false;
    doc.parseError = {errorCode: 0, reason: '', line: 0, linepos: 0, srcText: '', url: ''};
    doc.setProperty = function () {};
    doc.getProperty = function () { return null; };
    setReadyState(doc, 4);
    doc.loadXML = function (text) {
      var parsed = new DOMParser().parseFromString(String(text), 'application/xml');
      while (doc.firstChild) doc.removeChild(doc.firstChild);
      var failure = parsed.getElementsByTagName('parsererror')[0];
      if (failure) {
        doc.parseError = {errorCode: -1072896760, reason: failure.textContent, line: 0,
                          linepos: 0, srcText: '', url: ''};
        return false;
      }
      for (var node = parsed.firstChild; node; node = node.nextSibling) {
        if (node.nodeType !== 10) doc.appendChild(doc.importNode(node, true));
      }
      doc.parseError = {errorCode: 0, reason: '', line: 0, linepos: 0, srcText: '', url: ''};
      return true;
    };
    // From the book, as the control read it: at once unless async is true.
    doc.load = function (address) {
      var url = new URL(String(address), document.baseURI).href;
      var request = new XMLHttpRequest();
      var async = doc.async !== false;
      request.open('GET', url, async);
      request.overrideMimeType('text/xml');
      var finish = function () {
        var ok = (request.status === 200 || request.status === 0) && request.responseText !== '' &&
                 doc.loadXML(request.responseText);
        if (!ok && doc.parseError.errorCode === 0) {
          doc.parseError = {errorCode: -2146697210, reason: 'The system cannot locate the object specified.',
                            line: 0, linepos: 0, srcText: '', url: url};
        }
        setReadyState(doc, 4);
        return ok;
      };
      setReadyState(doc, 1);
      if (!async) {
        try {
          request.send();
        } catch (error) {
          return finish();
        }
        return finish();
      }
      request.onload = request.onerror = function () {
        finish();
        doc.dispatchEvent(new Event('readystatechange'));
      };
      request.send();
      return true;
    };
    return doc;
  }

  // new ActiveXObject(id): the request and XML objects, and the Flash
  // control when the movie player is there; any other id fails as it did
  // on a machine without that control, which detection scripts rely on.
  function cannotCreate() {
    var error = new Error("Automation server can't create object");
    error.number = -2146827859;
    error.description = error.message;
    return error;
  }
  var kXmlHttp = /^(microsoft|msxml2?)\.(server)?xmlhttp(\.\d+\.0)?$/i;
  var kXmlDom = /^(microsoft\.xmldom|msxml2?\.(freethreaded)?domdocument(\.\d+\.0)?)$/i;
  var kFlash = /^shockwaveflash\.shockwaveflash(\.(\d+))?$/i;
  function ActiveXObject(id) {
    id = String(id);
    if (kXmlHttp.test(id)) return new XMLHttpRequest();
    if (kXmlDom.test(id)) return newXmlDocument();
    var flash = navigator.plugins && navigator.plugins['Shockwave Flash'];
    var asked = kFlash.exec(id);
    if (asked && flash) {
      var version = (/(\d+)\.(\d+)\s*r?(\d+)?/.exec(flash.description) || [0, 0, 0, 0]).slice(1);
      var major = parseInt(version[0], 10);
      if (asked[2] && parseInt(asked[2], 10) > major) throw cannotCreate();
      var text = 'WIN ' + major + ',' + (parseInt(version[1], 10) || 0) + ',' +
                 (parseInt(version[2], 10) || 0) + ',0';
      return {
        GetVariable: function (name) { return name === '$version' ? text : undefined; },
        FlashVersion: function () { return major * 65536; },
        AllowScriptAccess: 'always'
      };
    }
    throw cannotCreate();
  }
  define(window, 'ActiveXObject', ActiveXObject);

  // attachEvent and its like: handlers called with window as this and the
  // event also in window.event (which the engine still keeps, with
  // srcElement, returnValue and cancelBubble).
  var attached = new WeakMap();
  function eventName(type) {
    type = String(type);
    return /^on./i.test(type) ? type.slice(2).toLowerCase() : null;
  }
  define(EventTarget.prototype, 'attachEvent', function (type, listener) {
    var name = eventName(type);
    if (!name || typeof listener !== 'function') return false;
    var entries = attached.get(listener) || [];
    for (var i = 0; i < entries.length; ++i) {
      if (entries[i].target === this && entries[i].name === name) return true;
    }
    var wrapper = function (event) {
      if (listener.call(window, event) === false) event.preventDefault();
    };
    entries.push({target: this, name: name, wrapper: wrapper});
    attached.set(listener, entries);
    this.addEventListener(name, wrapper, false);
    return true;
  });
  define(EventTarget.prototype, 'detachEvent', function (type, listener) {
    var name = eventName(type);
    var entries = attached.get(listener) || [];
    for (var i = 0; i < entries.length; ++i) {
      if (entries[i].target === this && entries[i].name === name) {
        this.removeEventListener(name, entries[i].wrapper, false);
        entries.splice(i, 1);
        return;
      }
    }
  });
  define(EventTarget.prototype, 'fireEvent', function (type, template) {
    var name = eventName(type);
    if (!name) throw new Error('Invalid argument.');
    var init = {bubbles: true, cancelable: true};
    if (template) {
      ['button', 'clientX', 'clientY', 'screenX', 'screenY', 'keyCode', 'altKey', 'ctrlKey',
       'shiftKey'].forEach(function (key) { if (key in template) init[key] = template[key]; });
    }
    var event = /^(click|dblclick|mouse|contextmenu)/.test(name) ? new MouseEvent(name, init)
              : /^key/.test(name) ? new KeyboardEvent(name, init) : new Event(name, init);
    return this.dispatchEvent(event);
  });

  // document.selection: the selection's text, of a text field too.
  function selectedText() {
    var field = document.activeElement;
    if (field && (field.localName === 'textarea' || field.localName === 'input') &&
        typeof field.selectionStart === 'number') {
      return field.value.substring(field.selectionStart, field.selectionEnd);
    }
    return String(window.getSelection());
  }
  define(document, 'selection', {
    createRange: function () {
      var selection = window.getSelection();
      var range = selection.rangeCount > 0 ? selection.getRangeAt(0).cloneRange() : null;
      var holder = document.createElement('div');
      if (range) holder.appendChild(range.cloneContents());
      return {
        text: selectedText(),
        htmlText: holder.innerHTML,
        parentElement: function () {
          var node = range ? range.commonAncestorContainer : document.body;
          return node.nodeType === 1 ? node : node.parentElement;
        },
        select: function () {
          if (!range) return;
          selection.removeAllRanges();
          selection.addRange(range);
        },
        collapse: function (start) { if (range) range.collapse(start !== false); },
        pasteHTML: function (html) {
          if (!range) return;
          range.deleteContents();
          range.insertNode(range.createContextualFragment(String(html)));
        }
      };
    },
    empty: function () { window.getSelection().removeAllRanges(); },
    clear: function () { window.getSelection().deleteFromDocument(); },
    get type() { return window.getSelection().isCollapsed ? 'None' : 'Text'; }
  });

  defineGetter(Element.prototype, 'currentStyle', function () { return getComputedStyle(this); });
  defineGetter(Element.prototype, 'runtimeStyle', function () { return this.style; });

  // window.clipboardData: "Text" written as a copy of the page, which the
  // book's copy rule then lets through or not (the document hooks).
  // Reading gives back only what the page itself wrote: a book may not read
  // what the user copied elsewhere.
  var clipboardText = null;
  function copyText(text) {
    var holder = document.createElement('span');
    holder.textContent = text;
    holder.style.cssText = 'position:fixed;left:-10000px;top:0;white-space:pre';
    (document.body || document.documentElement).appendChild(holder);
    var selection = window.getSelection();
    var saved = [];
    for (var i = 0; i < selection.rangeCount; ++i) saved.push(selection.getRangeAt(i));
    var range = document.createRange();
    range.selectNodeContents(holder);
    selection.removeAllRanges();
    selection.addRange(range);
    var copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (error) {
    }
    selection.removeAllRanges();
    saved.forEach(function (kept) { selection.addRange(kept); });
    holder.remove();
    return copied;
  }
  define(window, 'clipboardData', {
    setData: function (format, text) {
      if (!/^text$/i.test(String(format))) return false;
      clipboardText = String(text);
      return copyText(clipboardText);
    },
    getData: function (format) { return /^text$/i.test(String(format)) ? clipboardText : null; },
    clearData: function () { clipboardText = null; return true; }
  });

  if (window.external) define(window.external, 'AddFavorite', function () {});
  define(window, 'navigate', function (address) { location.href = String(address); });

  // showModalDialog: a request the reader holds while the dialog's page is
  // shown in a modal window of its own, answered with {"value": returnValue}
  // when it closes; the script waits on it, as it waited on the dialog.
  define(window, 'showModalDialog', function (address, args, features) {
    var request = {url: new URL(String(address), location.href).href, args: null,
                   features: String(features || '')};
    try {
      if (args !== undefined) request.args = JSON.parse(JSON.stringify(args));
    } catch (e) {}
    try {
      var wait = new XMLHttpRequest();
      wait.open('GET', location.protocol + '//' + location.host + '/quire:modal-dialog?' +
                encodeURIComponent(JSON.stringify(request)), false);
      wait.send(null);
      return JSON.parse(wait.responseText).value;
    } catch (e) {
      return undefined;
    }
  });

  // createPopup: a positioned element above the page, closed by a click
  // outside it as the control's pop-up was.
  define(window, 'createPopup', function () {
    var box = document.createElement('div');
    box.style.cssText = 'position:absolute;z-index:2147483647;overflow:hidden;display:none;' +
                        'margin:0;padding:0;border:0;background:white';
    var popup = {
      isOpen: false,
      document: {
        body: box,
        createElement: function (name) { return document.createElement(name); },
        write: function (html) { box.insertAdjacentHTML('beforeend', String(html)); },
        close: function () {}
      },
      show: function (x, y, width, height, anchor) {
        var left = x, top = y;
        if (anchor && anchor.getBoundingClientRect) {
          var place = anchor.getBoundingClientRect();
          left += place.left + window.pageXOffset;
          top += place.top + window.pageYOffset;
        } else {
          left -= window.screenX;
          top -= window.screenY;
        }
        box.style.left = left + 'px';
        box.style.top = top + 'px';
        box.style.width = width + 'px';
        box.style.height = height + 'px';
        box.style.display = 'block';
        if (!box.parentNode) (document.body || document.documentElement).appendChild(box);
        popup.isOpen = true;
      },
      hide: function () {
        box.style.display = 'none';
        popup.isOpen = false;
      }
    };
    document.addEventListener('mousedown', function (event) {
      if (popup.isOpen && !box.contains(event.target)) popup.hide();
    }, true);
    return popup;
  });

  // filter: alpha(opacity=N), which the engine drops, as opacity N/100:
  // set from a script, in style attributes and in the page's style sheets.
  var kAlpha = /alpha\s*\(\s*opacity\s*=\s*(\d+(?:\.\d+)?)/i;
  function alphaOpacity(value) {
    var found = kAlpha.exec(String(value));
    return found ? String(Math.min(parseFloat(found[1]), 100) / 100) : null;
  }
  // The engine's declarations keep no property of their own for "filter"
  // (it answers by name), so each element's declaration gets one the first
  // time a script reaches it: an alpha filter becomes the opacity, and reads
  // back as written; any other filter is the engine's.
  function mendFilterProperty(declaration) {
    var written = null;
    Object.defineProperty(declaration, 'filter', {
      get: function () { return written !== null ? written : declaration.getPropertyValue('filter'); },
      set: function (value) {
        var opacity = alphaOpacity(value);
        if (opacity !== null) {
          written = String(value);
          declaration.setProperty('opacity', opacity);
          return;
        }
        if (written !== null) declaration.removeProperty('opacity');
        written = null;
        declaration.setProperty('filter', String(value));
      },
      configurable: true
    });
  }
  var styleProperty = Object.getOwnPropertyDescriptor(HTMLElement.prototype, 'style');
  if (styleProperty && styleProperty.get) {
    var mended = new WeakSet();
    Object.defineProperty(HTMLElement.prototype, 'style', {
      get: function () {
        var declaration = styleProperty.get.call(this);
        if (!mended.has(declaration)) {
          mended.add(declaration);
          mendFilterProperty(declaration);
        }
        return declaration;
      },
      set: styleProperty.set,
      configurable: true,
      enumerable: styleProperty.enumerable
    });
  }
  function opacityRules(cssText) {
    var rules = '';
    var plain = cssText.replace(/\/\*[\s\S]*?\*\//g, '');
    var rule = /([^{}@;]+)\{([^{}]*)\}/g;
    for (var found = rule.exec(plain); found; found = rule.exec(plain)) {
      var opacity = /filter\s*:/i.test(found[2]) ? alphaOpacity(found[2]) : null;
      if (opacity !== null && !/(^|[;\s])opacity\s*:/i.test(found[2])) {
        rules += found[1] + '{opacity:' + opacity + '}\n';
      }
    }
    return rules;
  }
  function addRulesAfter(element, rules) {
    if (!rules) return;
    var style = document.createElement('style');
    style.textContent = rules;
    element.parentNode.insertBefore(style, element.nextSibling);
  }
  function whenIdle(work) {
    var start = function () { requestIdleCallback(work, {timeout: 1000}); };
    if (document.readyState === 'complete') start();
    else window.addEventListener('load', start, {once: true});
  }
  function mendAlphaFilters() {
    var styled = document.querySelectorAll('[style*="alpha" i]');
    for (var i = 0; i < styled.length; ++i) {
      var opacity = alphaOpacity(styled[i].getAttribute('style'));
      if (opacity !== null && !styled[i].style.opacity) styled[i].style.opacity = opacity;
    }
    var sheets = document.querySelectorAll('style, link[rel~="stylesheet" i][href]');
    // A linked sheet's text is read again, when the engine is idle after the
    // page's load: the engine keeps no trace of a declaration it dropped.
    Array.prototype.forEach.call(sheets, function (element) {
      if (element.localName === 'style') {
        if (kAlpha.test(element.textContent)) addRulesAfter(element, opacityRules(element.textContent));
        return;
      }
      var url = new URL(element.href, document.baseURI);
      if (url.protocol !== location.protocol || url.host !== location.host) return;
      whenIdle(function () {
        var request = new XMLHttpRequest();
        request.open('GET', url.href, true);
        request.onload = function () {
          var text = request.responseText;
          if (kAlpha.test(text)) addRulesAfter(element, opacityRules(text));
        };
        request.send();
      });
    });
  }

  // <bgsound src loop>: played by an Audio, once unless loop asks for more
  // (-1 or "infinite": always); a script that sets its src plays that.
  function connectBackgroundSound(element) {
    if (element.quireSound) return;
    var audio = new Audio();
    var played = 0;
    Object.defineProperty(element, 'quireSound', {value: audio});
    // How often it played to its end, read by the tests.
    Object.defineProperty(element, 'quireTimesPlayed', {get: function () { return played; }});
    var times = function () {
      var loop = String(element.getAttribute('loop') || '1').toLowerCase();
      var count = parseInt(loop, 10);
      return loop === 'infinite' || count < 0 ? Infinity : Math.max(count || 1, 1);
    };
    var remaining = 0;
    audio.addEventListener('ended', function () {
      ++played;
      if (--remaining > 0) audio.play().catch(function () {});
    });
    var play = function () {
      var source = element.getAttribute('src');
      if (!source) return;
      remaining = times();
      audio.loop = remaining === Infinity;
      audio.src = new URL(source, document.baseURI).href;
      audio.play().catch(function () {});
    };
    Object.defineProperty(element, 'src', {
      get: function () { return element.getAttribute('src') || ''; },
      set: function (value) { element.setAttribute('src', String(value)); play(); },
      configurable: true
    });
    Object.defineProperty(element, 'loop', {
      get: function () { var n = times(); return n === Infinity ? -1 : n; },
      set: function (value) { element.setAttribute('loop', String(value)); },
      configurable: true
    });
    play();
  }

  // <xml id=…> data islands: an XML document made from the island's own
  // text in the page (the engine parsed it as HTML, losing its case and
  // its empty elements), or from its src; reachable through the element
  // (island.XMLDocument, island.documentElement, island.selectNodes...)
  // from the moment the element exists.
  var pageSource = null;
  function ownSource() {
    if (pageSource === null) {
      var request = new XMLHttpRequest();
      request.open('GET', location.href, false);
      request.overrideMimeType('text/plain; charset=' + document.characterSet);
      try {
        request.send();
        pageSource = request.responseText;
      } catch (error) {
        pageSource = '';
      }
    }
    return pageSource;
  }
  function islandDocument(island) {
    if (island.quireXmlDocument) return island.quireXmlDocument;
    var doc = newXmlDocument();
    doc.async = false;
    Object.defineProperty(island, 'quireXmlDocument', {value: doc});
    if (island.hasAttribute('src')) {
      doc.load(island.getAttribute('src'));
      return doc;
    }
    var inline = Array.prototype.filter.call(document.getElementsByTagName('xml'), function (each) {
      return !each.hasAttribute('src');
    });
    var index = inline.indexOf(island);
    var pattern = /<xml\b[^>]*>([\s\S]*?)<\/xml\s*>/gi;
    var source = ownSource();
    for (var found = pattern.exec(source), at = 0; found; found = pattern.exec(source), ++at) {
      if (/\bsrc\s*=/i.test(found[0].slice(0, found[0].indexOf('>')))) {
        --at;
        continue;
      }
      if (at === index) {
        doc.loadXML(found[1].trim());
        break;
      }
    }
    return doc;
  }
  // On the unknown elements' own prototype, which has none of these names
  // (Node's xml above is for XML nodes).
  function islandGetter(name, get) {
    Object.defineProperty(HTMLUnknownElement.prototype, name, {
      get: function () { return this.localName === 'xml' ? get(islandDocument(this)) : undefined; },
      configurable: true
    });
  }
  islandGetter('XMLDocument', function (doc) { return doc; });
  islandGetter('xml', function (doc) { return doc.xml; });
  islandGetter('documentElement', function (doc) { return doc.documentElement; });
  islandGetter('parseError', function (doc) { return doc.parseError; });
  ['selectNodes', 'selectSingleNode', 'transformNode', 'loadXML', 'load'].forEach(function (name) {
    islandGetter(name, function (doc) { return doc[name].bind(doc); });
  });

  document.addEventListener('DOMContentLoaded', function () {
    var islands = document.getElementsByTagName('xml');
    for (var i = 0; i < islands.length; ++i) islands[i].style.display = 'none';
    var sounds = document.getElementsByTagName('bgsound');
    for (var j = 0; j < sounds.length; ++j) connectBackgroundSound(sounds[j]);
    mendAlphaFilters();
  }, true);
})();
)JS";

}  // namespace

// new ActiveXObject(id) matches the id by regular expression. Request ids yield a plain
// XMLHttpRequest and document ids a new XML document. The Flash id yields an object only when
// navigator.plugins has a 'Shockwave Flash' entry, looked up at each call. With the description
// 'Shockwave Flash 32.0 r0' the parsed version is 32, 0, 0: GetVariable('$version') gives 'WIN
// 32,0,0,0' and FlashVersion() gives 32 × 65536 = 2097152. Asking for the id ending in .33 throws.
// Every other id throws an Error carrying number and description.
QString PageCompatibilityScript() {
  // Documents from newXmlDocument start at readyState 4. loadXML empties the document and copies
  // every top-level node but the doctype; on a parser error it returns false with parseError set
  // and the document left empty. load reads synchronously only when async is exactly false and
  // accepts status 200 or 0; only its asynchronous form dispatches readystatechange. An inline
  // <xml> island is parsed from the page's source, read once synchronously as text. The second
  // island without src takes the body of the second <xml> block whose opening tag has no src, so
  // case and empty elements survive.
  return QString::fromLatin1(kScript);
}

// attachEvent('onclick', f) listens for 'click' through a wrapper that calls f with window as this
// and cancels the event when f returns false. Wrappers are kept per listener in the WeakMap, so
// attaching the same f again to the same target and name does nothing, and detachEvent finds the
// wrapper to remove. A type not starting with 'on' makes attachEvent return false and fireEvent
// throw. showModalDialog blocks on a synchronous GET of /quire:modal-dialog on the page's own
// host, carrying the URL, JSON-copied arguments and features. It returns the answer's value, or
// undefined on any failure.
void InstallPageCompatibility(QWebEngineProfile& profile) {
  // alpha(opacity=N) becomes opacity N/100, capped at 1. Setting style.filter to
  // 'alpha(opacity=50)' sets opacity 0.5 and reads back as written; a later non-alpha filter
  // removes that opacity again. At DOMContentLoaded, style attributes without an opacity are
  // mended and inline <style> sheets get a rule block after them. Same-origin linked sheets are
  // fetched again once the page has loaded and the engine is idle. <bgsound> plays once for a
  // missing, zero or unreadable loop, N times for a positive N, and endlessly for a negative value
  // or 'infinite'.
  InstallProfileScript(profile, QString::fromLatin1(kPageCompatibilityScriptName),
                       PageCompatibilityScript(), QWebEngineScript::MainWorld);
}

}  // namespace quire
