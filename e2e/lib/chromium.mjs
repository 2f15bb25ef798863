// Headless Chromium (the system's browser, driven by playwright-core) for tests and benchmarks
// of the UI as a plain browser preview.
import { createHash, X509Certificate } from 'node:crypto';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { repoRoot } from './host.mjs';

export const chromiumExecutable = '/usr/bin/chromium';
// The demo backend's HTTPS roles all use this self-signed certificate (server/make-cert.sh).
export const demoCertificate = join(repoRoot, 'build', 'demo-certs', 'demo-cert.pem');

const FLAGS = ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update',
  '--disable-sync', '--no-first-run'];

// Base64 SHA-256 of a certificate's public key, the form Chromium's SPKI allow-list takes.
export function spkiFingerprint(pemFile) {
  const spki = new X509Certificate(readFileSync(pemFile)).publicKey.export({ type: 'spki', format: 'der' });
  return createHash('sha256').update(spki).digest('base64');
}

// `trust`: certificate files whose keys the browser accepts although no authority signed them.
// By default that is the demo certificate (when it has been made), so the demo HTTPS origins
// load like real ones while every other certificate fault still fails the page; nothing turns
// certificate checks off wholesale. Returns the playwright Browser; close it with `close()`.
export async function launchChromium({ headless = true, trust, args = [] } = {}) {
  const certificates = trust ?? (existsSync(demoCertificate) ? [demoCertificate] : []);
  const pins = certificates.map((file) => {
    if (!existsSync(file)) throw new Error(`certificate to trust not found: ${file}`);
    return spkiFingerprint(file);
  });
  const pinFlags = pins.length ? [`--ignore-certificate-errors-spki-list=${pins.join(',')}`] : [];
  return chromium.launch({ executablePath: chromiumExecutable, headless, args: [...FLAGS, ...pinFlags, ...args] });
}
