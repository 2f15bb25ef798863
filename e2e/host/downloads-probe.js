// Runs in the main window of a test build (body of an async function): saves a gallery image
// twice (the first save dialog is cancelled) with the UI's image service, then a video with the
// video tracker's button, and reports what the page saw. The test answers each save dialog.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const deadline = Date.now() + 15000;
while (!window.__nivraE2E && Date.now() < deadline) await sleep(50);
const downloads = await window.__nivraE2E.loadDownloads();
const IMAGE = IMAGE_REQUEST;
const VIDEO = VIDEO_REQUEST;
const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error.message) }));
const result = {};

result.cancelled = await settle(downloads.downloadImage({ ...IMAGE }));
const imageProgress = [];
result.image = await settle(downloads.downloadImage({ ...IMAGE, onProgress: (p) => imageProgress.push(p) }));
result.imageProgress = imageProgress;

// The video tracker: press its button and follow the notice until the video is saved.
const container = document.createElement('div');
document.body.appendChild(container);
const unmount = downloads.mountVideoDownloadButton(container, VIDEO.url, VIDEO.title);
await sleep(100);
const notices = [];
const record = () => {
  const notice = container.querySelector('.video-download-notice');
  const lines = notice ? [...notice.querySelectorAll('p')].map((p) => p.textContent) : null;
  const text = JSON.stringify(lines);
  if (lines && notices[notices.length - 1] !== text) notices.push(text);
};
const observer = new MutationObserver(record);
observer.observe(container, { subtree: true, childList: true, characterData: true });
const button = container.querySelector('button.video-download-button');
result.buttonBefore = button.getAttribute('aria-label');
button.click();
const videoDeadline = Date.now() + 90000;
while (Date.now() < videoDeadline) {
  record();
  const notice = container.querySelector('.video-download-notice');
  if (notice && (notice.classList.contains('is-succeeded') || notice.classList.contains('is-failed'))) break;
  await sleep(20);
}
observer.disconnect();
result.notices = notices.map((text) => JSON.parse(text));
result.noticeRole = container.querySelector('.video-download-notice')?.getAttribute('role') ?? null;
// The tracker stays mounted: the test takes its screenshot of the notice now.
void unmount;
return result;
