// The command bridge's page side: window.__KESTRAFEL__.
//
// Injected at document start into the top-level document of the application's
// windows, before the page's own scripts. Pages call the shell with
// invoke(command, args, options) and listen to its events with event.listen.
//
// The invoke key lives only in this closure: nothing reachable from the page
// holds it. Calls go out as requests of the "ipc" scheme; when the scheme
// fails, as messages through a port to the bridge's relay (page_relay.js),
// which alone can reach the shell's script message handler. Every built-in that the sending path uses is taken now, before any
// page script can replace it, and the objects that carry the key have no
// prototype, so no accessor that a page defines on Object.prototype ever sees
// them.
(function () {
    "use strict";

    if (window.top !== window || Object.prototype.hasOwnProperty.call(window, "__KESTRAFEL__"))
        return;

    const KEY = "__KESTRAFEL_INVOKE_KEY__";
    const SCHEME_URL = "ipc://localhost/";
    const CALLBACK_HEADER = "Kestrafel-Callback";
    const ERROR_HEADER = "Kestrafel-Error";
    const KEY_HEADER = "Kestrafel-Invoke-Key";
    const STATUS_HEADER = "Kestrafel-Status";
    // An object with a method under this name is sent as what the method returns.
    const SERIALIZE_HOOK = "__KESTRAFEL_TO_IPC__";

    const apply = Reflect.apply;
    const defineProperty = Object.defineProperty;
    const freeze = Object.freeze;
    const objectKeys = Object.keys;
    const fromEntries = Object.fromEntries;
    const arrayFrom = Array.from;
    const isArray = Array.isArray;
    const isView = ArrayBuffer.isView;
    const stringify = JSON.stringify;
    const parse = JSON.parse;
    const encodeComponent = encodeURIComponent;
    const NativePromise = Promise;
    const NativeMap = Map;
    const NativeHeaders = Headers;
    const NativeArrayBuffer = ArrayBuffer;
    const NativeUint8Array = Uint8Array;
    const NativeUint32Array = Uint32Array;
    const promiseThen = Promise.prototype.then;
    const headersGet = Headers.prototype.get;
    const headersForEach = Headers.prototype.forEach;
    const responseHeaders = Object.getOwnPropertyDescriptor(Response.prototype, "headers").get;
    const responseJson = Response.prototype.json;
    const responseText = Response.prototype.text;
    const responseArrayBuffer = Response.prototype.arrayBuffer;
    const nativeFetch = window.fetch;
    const setTimer = window.setTimeout;
    const getRandomValues = crypto.getRandomValues.bind(crypto);
    const warn = console.warn.bind(console);
    const windowPostMessage = window.postMessage;
    const portPostMessage = MessagePort.prototype.postMessage;
    const messageData = Object.getOwnPropertyDescriptor(MessageEvent.prototype, "data").get;

    function then(promise, onFulfilled, onRejected) {
        return apply(promiseThen, promise, [onFulfilled, onRejected]);
    }

    // --- callbacks ---

    const callbacks = Object.create(null);

    function uid() {
        const buffer = new NativeUint32Array(1);
        for (;;) {
            getRandomValues(buffer);
            if (!(buffer[0] in callbacks))
                return buffer[0];
        }
    }

    function transformCallback(callback, once = false) {
        const id = uid();
        callbacks[id] = once
            ? (value) => {
                  delete callbacks[id];
                  return callback(value);
              }
            : callback;
        return id;
    }

    function unregisterCallback(id) {
        delete callbacks[id];
    }

    function runCallback(id, value) {
        const callback = callbacks[id];
        if (typeof callback === "function")
            return callback(value);
        // The page that registered it has gone (a reload while a call ran).
        warn("[kestrafel] no callback registered with the id " + id);
    }

    // --- arguments ---

    function replacer(key, value) {
        if (value !== null && typeof value === "object") {
            if (typeof value[SERIALIZE_HOOK] === "function")
                return value[SERIALIZE_HOOK]();
            if (value instanceof NativeMap)
                return fromEntries(value);
            if (value instanceof NativeUint8Array)
                return arrayFrom(value);
            if (value instanceof NativeArrayBuffer)
                return arrayFrom(new NativeUint8Array(value));
        }
        return value;
    }

    // An ArrayBuffer, a typed array or data view, or an array travels as raw
    // bytes (an array as the byte values of its elements); anything else as JSON.
    function encode(args) {
        if (args instanceof NativeArrayBuffer)
            return { __proto__: null, type: "application/octet-stream", bytes: new NativeUint8Array(args) };
        if (isView(args))
            return {
                __proto__: null,
                type: "application/octet-stream",
                bytes: new NativeUint8Array(args.buffer, args.byteOffset, args.byteLength),
            };
        if (isArray(args))
            return { __proto__: null, type: "application/octet-stream", bytes: new NativeUint8Array(args) };
        const json = stringify(args, replacer);
        return { __proto__: null, type: "application/json", json: json === undefined ? "{}" : json };
    }

    function copyHeaders(target, source) {
        if (source === null || source === undefined)
            return;
        if (source instanceof NativeHeaders) {
            apply(headersForEach, source, [(value, name) => { target[name] = value; }]);
            return;
        }
        if (isArray(source)) {
            for (const pair of source)
                target[pair[0]] = pair[1];
            return;
        }
        for (const name of objectKeys(source))
            target[name] = source[name];
    }

    // --- the "ipc" scheme ---

    function sendScheme(cmd, callback, error, args, options) {
        const payload = encode(args);
        const headers = { __proto__: null };
        copyHeaders(headers, options && options.headers);
        headers["Content-Type"] = payload.type;
        headers[CALLBACK_HEADER] = "" + callback;
        headers[ERROR_HEADER] = "" + error;
        headers[KEY_HEADER] = KEY;
        const init = { __proto__: null, method: "POST", headers, body: payload.json === undefined ? payload.bytes : payload.json };
        const request = apply(nativeFetch, window, [SCHEME_URL + encodeComponent(cmd), init]);
        then(request, (response) => receive(response, callback, error), () => {
            // The web view refused the scheme, or a content security policy
            // blocked it: this page uses the script message channel from now on.
            warn("[kestrafel] the ipc scheme failed; using the script message channel instead");
            sender = sendMessage;
            sendMessage(cmd, callback, error, args, options);
        });
    }

    function receive(response, callback, error) {
        const headers = apply(responseHeaders, response, []);
        const ok = apply(headersGet, headers, [STATUS_HEADER]) === "ok";
        const contentType = apply(headersGet, headers, ["Content-Type"]) || "";
        const comma = contentType.indexOf(",");
        const type = comma === -1 ? contentType : contentType.slice(0, comma);
        const read = type === "application/json" ? responseJson : type === "text/plain" ? responseText : responseArrayBuffer;
        then(apply(read, response, []), (value) => runCallback(ok ? callback : error, value),
            (reason) => runCallback(error, "" + reason));
    }

    // --- the fallback channel: a script message handler, through the relay ---

    // The relay lives in the bridge's own script world; it takes the port that
    // is posted to this window now, before any page script runs, and ignores
    // every later offer.
    const RELAY_HANDSHAKE = "__KESTRAFEL_RELAY__";
    const relay = new MessageChannel();
    const relayReplies = Object.create(null);
    let nextRelayId = 1;
    relay.port1.onmessage = (event) => {
        const data = apply(messageData, event, []);
        const settle = relayReplies[data[0]];
        if (typeof settle !== "function")
            return;
        delete relayReplies[data[0]];
        settle(data[1] === true, "" + data[2]);
    };
    apply(windowPostMessage, window, [RELAY_HANDSHAKE, "*", [relay.port2]]);

    function sendMessage(cmd, callback, error, args, options) {
        const payload = encode(args);
        const headers = { __proto__: null };
        copyHeaders(headers, options && options.headers);
        headers["Content-Type"] = payload.type;
        const body = payload.json === undefined ? stringify(arrayFrom(payload.bytes)) : payload.json;
        const call = '{"cmd":' + stringify(cmd) + ',"callback":' + callback + ',"error":' + error
            + ',"payload":' + body + ',"options":{"headers":' + stringify(headers)
            + ',"customProtocolIpcFailed":true}}';
        const id = nextRelayId++;
        relayReplies[id] = (delivered, text) => {
            if (!delivered) {
                runCallback(error, text);
                return;
            }
            const reply = parse(text);
            const value = reply.bytes !== undefined ? new NativeUint8Array(reply.bytes).buffer : reply.value;
            runCallback(reply.ok === true ? callback : error, value);
        };
        // The key travels first and apart from the call, so that the shell checks
        // it before it reads anything else.
        apply(portPostMessage, relay.port1, [[id, KEY, call]]);
    }

    // --- calls ---

    // Set once the bridge is ready to send; calls made before wait in order.
    let sender = null;
    const queue = [];

    function flush() {
        if (sender === null) {
            setTimer(flush, 50);
            return;
        }
        for (let i = 0; i < queue.length; i++)
            apply(sender, undefined, queue[i]);
        queue.length = 0;
    }

    function send(cmd, callback, error, args, options) {
        if (sender === null) {
            queue[queue.length] = [cmd, callback, error, args, options];
            if (queue.length === 1)
                setTimer(flush, 50);
            return;
        }
        sender(cmd, callback, error, args, options);
    }

    function invoke(cmd, args = {}, options) {
        return new NativePromise((resolve, reject) => {
            const callback = transformCallback((value) => {
                unregisterCallback(error);
                resolve(value);
            }, true);
            const error = transformCallback((value) => {
                unregisterCallback(callback);
                reject(value);
            }, true);
            send("" + cmd, callback, error, args, options);
        });
    }

    // --- events ---

    // Calls handler({event, payload, id}) for every emission of `event` that
    // reaches this page; resolves with a function that stops listening.
    function listen(event, handler) {
        const id = transformCallback(handler);
        return then(invoke("plugin:event|listen", { event, target: { kind: "Any" }, handler: id }),
            (eventId) => () => {
                unregisterCallback(id);
                return invoke("plugin:event|unlisten", { event, eventId });
            },
            (reason) => {
                unregisterCallback(id);
                throw reason;
            });
    }

    function emit(event, payload) {
        return invoke("plugin:event|emit", { event, payload });
    }

    function emitTo(target, event, payload) {
        return invoke("plugin:event|emit_to", { target, event, payload });
    }

    defineProperty(window, "__KESTRAFEL__", {
        value: freeze({
            invoke,
            transformCallback,
            unregisterCallback,
            runCallback,
            event: freeze({ listen, emit, emitTo }),
        }),
        enumerable: false,
        configurable: false,
        writable: false,
    });

    sender = sendScheme;
})();
