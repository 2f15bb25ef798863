// Demo layout editor: builds itself over a few seconds (engine, toolbar, then the drawing canvas),
// the way the real editor does, so that a loading cover can watch it become usable.
(function () {
  "use strict";
  var app = document.getElementById("app");

  function el(tag, attrs, text) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) { node.setAttribute(k, attrs[k]); });
    if (text) node.textContent = text;
    return node;
  }

  function toolbar(user) {
    var bar = el("div", { "class": "toolbar" });
    ["画墙", "门窗", "家具", "材质", "渲染"].forEach(function (name) { bar.appendChild(el("button", { "class": "tool-item", type: "button" }, name)); });
    bar.appendChild(el("div", { "class": "spacer" }));
    bar.appendChild(el("span", { "class": "user" }, user ? "设计师：" + user : ""));
    bar.appendChild(el("a", { href: "/logout" }, "退出登录"));
    return bar;
  }

  function drawPlan(canvas) {
    var ctx = canvas.getContext("2d");
    var w = canvas.width, h = canvas.height;
    ctx.fillStyle = "#f5f1ea"; ctx.fillRect(0, 0, w, h);
    ctx.strokeStyle = "#3e4c59"; ctx.lineWidth = 6;
    ctx.strokeRect(80, 60, w - 160, h - 120);
    ctx.lineWidth = 3;
    ctx.beginPath(); ctx.moveTo(w / 2, 60); ctx.lineTo(w / 2, h - 220); ctx.moveTo(80, h / 2); ctx.lineTo(w / 2 - 60, h / 2); ctx.stroke();
    ctx.fillStyle = "#c9b79c"; ctx.fillRect(w / 2 + 60, 100, 220, 120);
    ctx.fillStyle = "#52606d"; ctx.font = "20px sans-serif"; ctx.fillText("客厅", w / 2 + 120, h / 2 + 40); ctx.fillText("主卧", 160, 140);
  }

  fetch("/api/me", { credentials: "same-origin" }).then(function (r) { return r.ok ? r.json() : {}; }).catch(function () { return {}; })
    .then(function (me) {
      setTimeout(function () { app.appendChild(toolbar(me.username)); }, 1200);
      setTimeout(function () {
        var main = el("div", { id: "editor-workspace", "class": "editor-main" });
        var side = el("div", { "class": "side-panel" }, "方案：三室两厅 · 118㎡");
        var holder = el("div", { "class": "canvas-container" });
        var canvas = el("canvas", { width: "1280", height: "760" });
        holder.appendChild(canvas);
        main.appendChild(side); main.appendChild(holder);
        app.appendChild(main);
        drawPlan(canvas);
      }, 2400);
      setTimeout(function () {
        var loading = document.querySelector(".global-loading");
        if (loading) loading.remove();
      }, 3000);
    });
})();
