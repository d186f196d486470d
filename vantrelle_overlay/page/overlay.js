// The pad's arrows, live from the console. Options in the address:
//   layout=cross|row   size=PIXELS (one panel, 16 to 1024)
//   on=RRGGBB  off=RRGGBB  edge=RRGGBB  bar=RRGGBB  text=RRGGBB   (3, 4, 6 or 8 hex digits)
(function () {
  'use strict';

  var options = new URLSearchParams(window.location.search);
  var root = document.documentElement;
  var pad = document.getElementById('pad');
  var status = document.getElementById('status');

  if (options.get('layout') === 'row') {
    pad.classList.remove('cross');
    pad.classList.add('row');
  }
  var size = parseInt(options.get('size') || '', 10);
  if (size >= 16 && size <= 1024)
    root.style.setProperty('--size', size + 'px');
  ['on', 'off', 'edge', 'bar', 'text'].forEach(function (name) {
    var value = options.get(name);
    if (value && /^([0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i.test(value))
      root.style.setProperty('--' + name, '#' + value);
  });

  var arrows = {};
  pad.querySelectorAll('[data-arrow]').forEach(function (element) {
    arrows[element.dataset.arrow] = { element: element, fill: element.querySelector('.fill') };
  });

  function showArrow(arrow, state) {
    var pressed = !!(state && state.pressed === true);
    var force = state ? Number(state.force) : 0;
    if (!(force > 0)) force = 0;
    if (force > 1) force = 1;
    arrow.element.classList.toggle('pressed', pressed);
    arrow.fill.style.width = (force * 100).toFixed(1) + '%';
  }

  function showIdle(state, text) {
    pad.dataset.state = state;
    status.textContent = text;
    Object.keys(arrows).forEach(function (name) { showArrow(arrows[name], null); });
  }

  function show(frame) {
    if (!frame || frame.open !== true || typeof frame.arrows !== 'object') {
      showIdle('waiting', 'waiting for the pad');
      return;
    }
    pad.dataset.state = 'open';
    Object.keys(arrows).forEach(function (name) { showArrow(arrows[name], frame.arrows[name]); });
  }

  // The console may restart, or the overlay be switched off and on: try again, less often
  // the longer it stays away.
  var retryMs = 500;
  function connect() {
    var socket = new WebSocket('ws://' + window.location.host + '/ws');
    socket.onopen = function () { retryMs = 500; };
    socket.onmessage = function (event) {
      var frame = null;
      try { frame = JSON.parse(event.data); } catch (error) { return; }
      show(frame);
    };
    socket.onclose = function () {
      showIdle('offline', 'waiting for the console');
      window.setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, 5000);
    };
  }

  showIdle('offline', 'waiting for the console');
  connect();
})();
