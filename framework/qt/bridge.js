// The page side of the command bridge, injected into the main frame of every window before the
// page's own scripts run, inside the same closure as Qt's QWebChannel client. It publishes one
// frozen global, __ORVANE_IPC__, with invoke and listen; the channel object stays in this closure.
(function () {
    'use strict';
    if (window.__ORVANE_IPC__ || typeof qt === 'undefined' || !qt.webChannelTransport) return;

    const documentToken = Array.from(crypto.getRandomValues(new Uint32Array(4)), (n) => n.toString(36)).join('');
    let nextCall = 1;
    const pending = new Map();
    const handlers = new Map();

    const ready = new Promise((resolve) => {
        new QWebChannel(qt.webChannelTransport, (channel) => {
            const bridge = channel.objects.bridge;
            bridge.answered.connect((token, id, ok, json) => {
                if (token !== documentToken) return;
                const call = pending.get(id);
                if (!call) return;
                pending.delete(id);
                const value = JSON.parse(json);
                if (ok) call.resolve(value);
                else call.reject(value);
            });
            bridge.delivered.connect((listenerId, json) => {
                const handler = handlers.get(listenerId);
                if (handler) handler(JSON.parse(json));
            });
            resolve(bridge);
        });
    });

    function invoke(command, args) {
        return ready.then((bridge) => new Promise((resolve, reject) => {
            const id = nextCall++;
            pending.set(id, { resolve, reject });
            bridge.invoke(documentToken, id, String(command), JSON.stringify(args === undefined ? {} : args));
        }));
    }

    async function listen(event, handler) {
        const id = await invoke('event:listen', { event: String(event) });
        handlers.set(id, handler);
        return () => {
            handlers.delete(id);
            return invoke('event:unlisten', { event: String(event), eventId: id }).then(() => undefined);
        };
    }

    Object.defineProperty(window, '__ORVANE_IPC__', {
        value: Object.freeze({ invoke, listen }),
        writable: false,
        configurable: false,
        enumerable: false,
    });
})();
