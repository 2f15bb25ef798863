// Answers the host's save dialogs in end-to-end tests: the test build announces each dialog on
// its standard output ("[test-save-dialog] {json}"); the dialog window is then answered with
// real key presses (xdotool).
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';
import { findWindow, sleep } from './host.mjs';

const run = promisify(execFile);

// Waits for the `count`-th announced dialog and answers it with `path`, or cancels it (null).
// Resolves with what the host announced (window, title, suggested name, filter).
export async function answerSaveDialog(host, count, path) {
  const announced = await host.waitFor(() => {
    const lines = host.stdout.split('\n').filter((l) => l.startsWith('[test-save-dialog] '));
    return lines.length >= count ? JSON.parse(lines[count - 1].slice('[test-save-dialog] '.length)) : undefined;
  }, `save dialog ${count}`, 60000);
  const window = await findWindow(`^${announced.title}$`);
  await run('xdotool', ['windowactivate', '--sync', window]);
  await sleep(400);  // the dialog's widgets settle
  if (path === null) {
    await run('xdotool', ['key', '--clearmodifiers', 'Escape']);
  } else {
    await run('xdotool', ['key', '--clearmodifiers', 'ctrl+a', 'BackSpace']);
    await run('xdotool', ['type', '--delay', '15', path]);
    await sleep(200);
    await run('xdotool', ['key', '--clearmodifiers', 'Return']);
  }
  return announced;
}
