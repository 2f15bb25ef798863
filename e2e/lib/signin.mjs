// Signs in through the real login page: mobile number, SMS code from the demo backend's console.
// A wait that runs out throws, naming what it waited for, so the step fails where the page went
// wrong; `optional` waits (for a state that may already be over) go on silently instead.
export const waitInPage = (predicate, timeoutMs = 15000, { optional = false } = {}) => `
  { const deadline = Date.now() + ${timeoutMs};
    while (!(${predicate}) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
    ${optional ? '' : `if (!(${predicate})) throw new Error('timed out after ${timeoutMs} ms waiting in the page for: ' + ${JSON.stringify(String(predicate))});`} }`;

// Page code that defines `setInput(input, value)`: sets a React-controlled field as typing would.
export const setInput = `
  const setInput = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  };`;

export const sessionState = `
  const raw = localStorage.getItem('nivra.desktop.app-session');
  const record = raw ? JSON.parse(raw) : null;
  return { signedIn: !document.querySelector('.login-panel') && !!document.querySelector('#root *'),
           loginShown: !!document.querySelector('.login-panel'),
           refreshInRecord: record ? record.refreshToken : null,
           accessToken: record ? record.accessToken : null,
           notice: [...document.querySelectorAll('[role=alert], [role=status]')].map((n) => n.textContent).join(' | ') };`;

// `beforeCode` runs in the test between requesting and entering the code (e.g. a screenshot).
export async function signIn(host, server, mobile, beforeCode = async () => {}) {
  const smsFrom = server.output.length;
  await host.step(`${setInput}${waitInPage("document.querySelector('input[type=tel]')")}
    setInput(document.querySelector('input[type=tel]'), '${mobile}');
    await new Promise((r) => setTimeout(r, 100));
    document.querySelector('.login-field__action').click();
    return true;`, 'requesting a code');
  const code = await server.smsCode(mobile, smsFrom);
  await beforeCode();
  return host.step(`${setInput}
    setInput(document.querySelectorAll('.login-field input')[1], '${code}');
    // The console shows the code before the page has the answer to its request; the button
    // stays disabled until then.
    ${waitInPage("!document.querySelector('.login-form__submit').disabled")}
    document.querySelector('.login-form__submit').click();
    ${waitInPage("!document.querySelector('.login-panel')", 40000)}
    await new Promise((r) => setTimeout(r, 500));
    ${sessionState}`, 'signing in');
}
