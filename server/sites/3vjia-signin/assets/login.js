// Demo sign-in page of the design platform. Like the real single-page app it renders after a
// short start-up: a full-page loading mask first, then the sign-in card with the QR-code tab
// selected. The password form appears once its tab is chosen.
(function () {
  "use strict";
  var params = new URLSearchParams(location.search);
  var mobile = /^\/m\/login\/?$/.test(location.pathname);
  var app = document.getElementById("app");

  function el(tag, attrs, children) {
    var node = document.createElement(tag);
    Object.keys(attrs || {}).forEach(function (k) {
      if (k === "text") node.textContent = attrs[k];
      else node.setAttribute(k, attrs[k]);
    });
    (children || []).forEach(function (c) { node.appendChild(c); });
    return node;
  }

  var mask = el("div", { "class": "el-loading-mask", text: "加载中…" });
  document.body.appendChild(mask);

  function passwordForm() {
    var user = el("input", { type: "text", name: "username", placeholder: "请输入用户名/手机号/邮箱", autocomplete: "username" });
    var pass = el("input", { type: "password", name: "password", placeholder: "请输入密码", autocomplete: "current-password" });
    // The agreement starts ticked (as for a returning visitor) so that a filled-in form can be
    // sent; "?agree=0" shows it unticked.
    var agree = el("input", { type: "checkbox", name: "agree" });
    agree.checked = new URLSearchParams(location.search).get("agree") !== "0";
    var button = el("button", { type: "submit", "class": "button", disabled: "disabled", text: "登录" });
    var tip = el("div", { "class": "error-tip", role: "alert" });
    var form = el("form", { "class": "user", novalidate: "novalidate" }, [
      user, pass,
      el("div", { "class": "agreement" }, [el("label", {}, [agree, document.createTextNode(" 我已阅读并同意《用户协议》和《隐私政策》")])]),
      el("div", { "class": "row-button" }, [button]),
      tip
    ]);
    function update() {
      if (user.value.trim() && pass.value) button.removeAttribute("disabled");
      else button.setAttribute("disabled", "disabled");
    }
    user.addEventListener("input", update);
    pass.addEventListener("input", update);
    form.addEventListener("submit", function (event) {
      event.preventDefault();
      tip.textContent = "";
      if (!agree.checked) { tip.textContent = "请先阅读并同意用户协议和隐私政策"; return; }
      button.setAttribute("disabled", "disabled");
      button.textContent = "登录中…";
      fetch("/api/login", {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        credentials: "same-origin",
        body: JSON.stringify({ username: user.value, password: pass.value, appId: params.get("appId") || "", redirectUri: params.get("redirect_uri") || "" })
      }).then(function (r) { return r.json().then(function (body) { return { ok: r.ok, body: body }; }); })
        .then(function (result) {
          if (result.ok && result.body.redirect) { location.assign(result.body.redirect); return; }
          tip.textContent = (result.body && result.body.message) || "登录失败，请稍后重试";
          button.textContent = "登录";
          update();
        })
        .catch(function () { tip.textContent = "网络异常，请稍后重试"; button.textContent = "登录"; update(); });
    });
    return form;
  }

  function qrPanel() {
    return el("div", { "class": "quick-qrCode-box" }, [
      el("div", { "class": "qrCode-main" }),
      el("div", { "class": "appScanCodeTit", text: "请使用三维家 App 扫码登录" })
    ]);
  }

  function smsPanel() {
    return el("div", { "class": "sms-panel" }, [el("p", { text: "演示环境不发送短信验证码，请使用密码登录。" })]);
  }

  function render() {
    var body = el("div", { "class": "tab-body" });
    var tabs = [["qr", "扫码登录", qrPanel], ["password", "密码登录", passwordForm], ["sms", "短信登录", smsPanel]];
    var card = el("div", { "class": "tab-card" });
    tabs.forEach(function (t, index) {
      var item = el("div", { "class": "tab-item" + (index === 0 ? " active" : ""), "data-tab": t[0], text: t[1] });
      item.addEventListener("click", function () {
        Array.prototype.forEach.call(card.children, function (c) { c.classList.remove("active"); });
        item.classList.add("active");
        body.innerHTML = "";
        body.appendChild(t[2]());
      });
      card.appendChild(item);
    });
    body.appendChild(qrPanel());
    var box = el("div", { "class": "login-box" }, [
      el("div", { "class": "tab", text: "欢迎登录三维家" }),
      card,
      body,
      el("div", { "class": "change-code", text: "切换登录方式" }),
      el("div", { "class": "bottom-tip" }, [document.createTextNode("还没有账号？"), el("a", { href: "/register", text: "免费注册" })]),
      el("div", { "class": "other-login-iframe-box", text: "第三方登录" })
    ]);
    var page;
    if (mobile) {
      page = el("div", { "class": "page" }, [el("div", { "class": "title", text: "三维家设计云" }), box, el("div", { id: "sso-copyright", text: "演示环境 · 仅供测试" })]);
    } else {
      var inner = el("div", { "class": "thelogin-inner" }, [el("div", { "class": "banner", text: "一站式家居设计与营销平台" }), box, el("div", { id: "login_container" })]);
      page = el("div", { "class": "page" }, [
        el("div", { "class": "title", text: "三维家设计云" }),
        el("div", { "class": "thelogin" }, [inner, el("div", { "class": "copyright", text: "© 三维家 演示站点" })]),
        el("div", { id: "sso-copyright", text: "演示环境 · 仅供测试" })
      ]);
    }
    app.appendChild(page);
    setTimeout(function () { mask.remove(); }, 200);
  }

  setTimeout(render, 700);
})();
