// The fallback channel's relay: the bridge's script in its own script world
// ("kestrafel-bridge") of the top-level document of the application's windows.
// The shell's script message handler exists in that world only, so neither the
// page's own scripts nor any frame, of any origin, can post to it.
//
// At document start the page script (page_script.js) posts this window a message
// port; the relay takes the first such offer from the window itself and no other.
// For each call that arrives on the port, [id, key, call], it posts
// [key, call, origin] to the handler, the origin being that of its document as
// this world sees it, and answers [id, delivered, text] on the port.
(function () {
    "use strict";

    if (window.top !== window)
        return;

    const HANDSHAKE = "__KESTRAFEL_RELAY__";
    const messageHandlers = window.webkit && window.webkit.messageHandlers;
    const handler = messageHandlers && messageHandlers.kestrafelIpc;

    function relay(port, data) {
        if (!Array.isArray(data) || data.length !== 3 || typeof data[1] !== "string" || typeof data[2] !== "string")
            return;
        const id = data[0];
        const answer = (delivered, text) => port.postMessage([id, delivered, "" + text]);
        if (!handler) {
            answer(false, "the command bridge is not available");
            return;
        }
        handler.postMessage([data[1], data[2], location.origin]).then((text) => answer(true, text),
            (reason) => answer(false, reason && reason.message !== undefined ? reason.message : reason));
    }

    function onHandshake(event) {
        if (event.source !== window || event.data !== HANDSHAKE || event.ports.length !== 1)
            return;
        event.stopImmediatePropagation();
        window.removeEventListener("message", onHandshake, true);
        const port = event.ports[0];
        port.onmessage = (message) => relay(port, message.data);
    }

    window.addEventListener("message", onHandshake, true);
})();
