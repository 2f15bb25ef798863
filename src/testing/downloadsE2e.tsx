// Test builds only: the download services and the video tracker for end-to-end probes, which
// drive them inside the real host (the tracker in a container of its own).
import { createRoot } from 'react-dom/client';
import { VideoDownloadProvider } from '../app/VideoDownloadProvider';
import { VideoDownloadButton } from '../components/downloads/VideoDownloadButton';

export { downloadImage } from '../services/imageDownload';
export { downloadVideo } from '../services/videoDownload';

/** Renders a tracker with one labelled download button into `container`; returns the unmount. */
export function mountVideoDownloadButton(container: HTMLElement, url: string, title: string): () => void {
  const root = createRoot(container);
  root.render(
    <VideoDownloadProvider>
      <VideoDownloadButton url={url} title={title} variant="label" />
    </VideoDownloadProvider>,
  );
  return () => root.unmount();
}
