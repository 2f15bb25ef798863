import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initializeDesktopPlatform } from './app/desktopPlatform';
import { StartupReadiness } from './app/StartupReadiness';
import { HAS_TEST_HOOKS } from './config/buildProfile';
import './styles/tokens.css';
import './styles/app.css';

initializeDesktopPlatform();
if (HAS_TEST_HOOKS) void import('./testing/e2eHooks').then((hooks) => hooks.installE2eHooks());

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('the main page has no element with id "root"');

createRoot(rootElement).render(
  <StrictMode>
    <StartupReadiness />
    <App />
  </StrictMode>,
);
