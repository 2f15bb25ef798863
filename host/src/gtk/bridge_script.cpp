#include "gtk/bridge_script.h"

namespace nivra::gtk {

std::string bridgeScript(std::string_view launchSecret) {
  std::string script = R"JS((() => {
  'use strict';
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.nivraBridge;
  if (!handler) return;
  const secret = '@SECRET@';
  // Stored texts come through shared memory when the web process extension offers its call; it
  // is taken off the window here, before any page script runs, so only this bridge holds it.
  const storeTextRead = typeof window.__nivraStoreTextRead__ === 'function' ? window.__nivraStoreTextRead__ : null;
  const storeTextWrite = typeof window.__nivraStoreTextWrite__ === 'function' ? window.__nivraStoreTextWrite__ : null;
  // HTTP bridge bodies come the same way, in large pieces, when the extension offers that call.
  const httpBodyRead = typeof window.__nivraHttpBodyRead__ === 'function' ? window.__nivraHttpBodyRead__ : null;
  // And JSON bytes parsed into their value, without the page holding their text.
  const jsonBytesParse = typeof window.__nivraJsonBytesParse__ === 'function' ? window.__nivraJsonBytesParse__ : null;
  delete window.__nivraStoreTextRead__;
  delete window.__nivraStoreTextWrite__;
  delete window.__nivraHttpBodyRead__;
  delete window.__nivraJsonBytesParse__;
  const withSecret = (args) => JSON.stringify(Object.assign({}, args, { secret }));
  const send = (message, attachment) => {
    const text = JSON.stringify(Object.assign({}, message, { secret }));
    return handler.postMessage(attachment === undefined ? text : [text, attachment]);
  };
  // A reply is JSON text, or [text] for a large text handed over as it is.
  const decode = (reply) => (reply === undefined || reply === null || reply === '' ? null
    : Array.isArray(reply) ? String(reply[0]) : JSON.parse(reply));
  const listeners = new Map();
  const failed = (reject) => (failure) => reject(new Error(String(failure)));
  // The next piece of a bridged response's body (a Uint8Array, null at its end), having taken
  // `received` bytes of it in all.
  const bodyReader = httpBodyRead ? {
    readHttpBody(id, received) {
      return new Promise((resolve, reject) => httpBodyRead(withSecret({ id: String(id), received: Number(received) }),
                                                            resolve, failed(reject)));
    },
  } : {};
  // The value the JSON text whose strict UTF-8 form is `bytes` (a Uint8Array) describes.
  const jsonParser = jsonBytesParse ? {
    parseJsonBytes(bytes) {
      return new Promise((resolve, reject) => jsonBytesParse(bytes, resolve, failed(reject)));
    },
  } : {};
  const host = Object.freeze({
    ...bodyReader,
    ...jsonParser,
    // How stored texts reach this page ("shared-memory" through the extension, else "message").
    storeText: storeTextRead ? 'shared-memory' : 'message',
    // How HTTP bridge bodies reach it ("shared-memory" through the extension, else "scheme").
    httpBody: httpBodyRead ? 'shared-memory' : 'scheme',
    invoke(command, args) {
      return send({ kind: 'invoke', name: String(command), args: args === undefined ? null : args }).then(decode);
    },
    facility(name, operation, args, attachment) {
      if (storeTextRead && name === 'store' && operation === 'get-text' && attachment === undefined) {
        return new Promise((resolve, reject) => storeTextRead(withSecret(args), resolve, failed(reject), false));
      }
      // The value a stored JSON text describes, parsed in the web process from the shared memory
      // (undefined when the key holds no text); only offered through the extension.
      if (storeTextRead && name === 'store' && operation === 'get-json' && attachment === undefined) {
        return new Promise((resolve, reject) => storeTextRead(withSecret(args), resolve, failed(reject), true));
      }
      // The text, or its UTF-8 bytes (a Uint8Array), which the host checks as it checks text.
      if (storeTextWrite && name === 'store' && operation === 'set-text'
          && (typeof attachment === 'string' || attachment instanceof Uint8Array)) {
        return new Promise((resolve, reject) => storeTextWrite(withSecret(args), attachment, resolve, failed(reject)));
      }
      return send({ kind: 'facility', name: String(name), operation: String(operation),
                    args: args === undefined ? null : args }, attachment).then(decode);
    },
    listen(event, callback) {
      const name = String(event);
      if (typeof callback !== 'function') throw new TypeError('listener must be a function');
      let set = listeners.get(name);
      if (!set) listeners.set(name, (set = new Set()));
      const entry = (payload) => callback(payload);
      set.add(entry);
      return () => {
        set.delete(entry);
        if (set.size === 0 && listeners.get(name) === set) listeners.delete(name);
      };
    },
  });
  const dispatch = (name, payloadText) => {
    const set = listeners.get(name);
    if (!set) return false;
    const payload = decode(payloadText);
    for (const entry of Array.from(set)) {
      try { entry(payload); } catch (error) { setTimeout(() => { throw error; }); }
    }
    return true;
  };
  Object.defineProperty(window, '__NIVRA_HOST__', { value: host });
  Object.defineProperty(window, '__nivraHostDispatch__', { value: dispatch });
  send({ kind: 'ready' }).catch(() => {});
})();)JS";
  const std::string marker = "@SECRET@";
  script.replace(script.find(marker), marker.size(), launchSecret);
  return script;
}

}  // namespace nivra::gtk
