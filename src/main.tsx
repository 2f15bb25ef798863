import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { App } from './app/App';
import { initializeDesktopPlatform } from './app/desktopPlatform';
import { StartupReadiness } from './app/StartupReadiness';
import './styles/tokens.css';
import './styles/app.css';

initializeDesktopPlatform();

const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('the main page has no element with id "root"');

createRoot(rootElement).render(
  <StrictMode>
    <StartupReadiness />
    <App />
  </StrictMode>,
);
