// The in-app web portal: a trusted outside page in a frame, with back, reload, opening outside
// a separate application window and full screen. The brand's own website refuses framing and
// opens in its own window.

import { useCallback, useEffect, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';
import { ArrowLeft, ExternalLink, Maximize, RotateCw } from 'lucide-react';
import { isHostRuntime } from '../services/hostBridge';
import { portalRequiresApplicationWindow, portalTitle, validatedPortalUrl } from './portal/portalUrls';
import {
  applicationWindowLabel,
  applicationWindowSize,
  createApplicationWindow,
  waitForApplicationWindowCreated,
} from './portal/applicationWindow';
import './portal/portal.css';

/** After this long without a load event the notice offers retry and the outside window. */
export const PORTAL_SLOW_LOAD_MS = 15_000;

const TEXT = {
  invalid: '网页地址无效，无法在应用内打开。',
  brandSite: '尼芙拉官网启用了防嵌套保护，正在改用独立应用窗口打开。',
  failed: '网页暂时无法显示，请重试。',
  slow: '网页加载时间较长，可以重试或改用应用窗口继续。',
  windowFailed: '应用窗口暂时无法创建，请重试当前页面。',
} as const;

const FRAME_PERMISSIONS = 'accelerometer; autoplay; camera; clipboard-read; clipboard-write; fullscreen; gyroscope; microphone';

/** A new address starts the page over: fresh frame, notice and automatic opening. */
export function WebPortalPage() {
  const [params] = useSearchParams();
  return <WebPortalView key={`${params.get('url') ?? ''}\n${params.get('title') ?? ''}`} params={params} />;
}

function WebPortalView({ params }: { params: URLSearchParams }) {
  const navigate = useNavigate();
  const url = validatedPortalUrl(params.get('url'));
  const href = url?.href ?? null;
  const title = portalTitle(url, params.get('title'));
  const outsideOnly = url !== null && portalRequiresApplicationWindow(url);
  const inHost = isHostRuntime();

  const [loading, setLoading] = useState(url !== null && !outsideOnly);
  const [notice, setNotice] = useState<string | null>(url === null ? TEXT.invalid : outsideOnly ? TEXT.brandSite : null);
  const [frameKey, setFrameKey] = useState(0);
  const [opening, setOpening] = useState(false);
  const autoOpened = useRef(false);

  const goBack = useCallback(() => {
    const index = (window.history.state as { idx?: number } | null)?.idx ?? 0;
    if (index > 0) navigate(-1);
    else navigate('/', { replace: true });
  }, [navigate]);

  // The slow-load notice; the spinner stays until the frame reports.
  useEffect(() => {
    if (!loading) return undefined;
    const timer = window.setTimeout(() => setNotice(TEXT.slow), PORTAL_SLOW_LOAD_MS);
    return () => window.clearTimeout(timer);
  }, [loading, frameKey]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape' && !event.defaultPrevented && !document.fullscreenElement) goBack();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [goBack]);

  const openOutside = useCallback(async (): Promise<boolean> => {
    if (!href) return false;
    setOpening(true);
    try {
      const size = applicationWindowSize(window.screen?.availWidth ?? 0, window.screen?.availHeight ?? 0);
      const created = await waitForApplicationWindowCreated(
        createApplicationWindow(applicationWindowLabel(), { url: href, title, ...size }),
      );
      setNotice(created ? null : TEXT.windowFailed);
      return created;
    } finally {
      setOpening(false);
    }
  }, [href, title]);

  // The brand website opens outside once per visit; the page then steps back.
  useEffect(() => {
    if (!outsideOnly || !inHost || autoOpened.current) return;
    autoOpened.current = true;
    void openOutside().then((opened) => opened && goBack());
  }, [outsideOnly, inHost, openOutside, goBack]);

  const retry = () => {
    setNotice(null);
    setLoading(true);
    setFrameKey((key) => key + 1);
  };

  const toggleFullscreen = () => {
    const action = document.fullscreenElement ? document.exitFullscreen() : document.documentElement.requestFullscreen();
    action.catch(() => undefined);
  };

  const framed = href !== null && !outsideOnly;
  return (
    <section className="portal-page">
      <header className="portal-toolbar">
        <button type="button" className="portal-toolbar__button" aria-label="返回上一页" onClick={goBack}>
          <ArrowLeft size={17} aria-hidden="true" />
          返回
        </button>
        <h1 className="portal-toolbar__title">{title}</h1>
        <div className="portal-toolbar__actions">
          <button type="button" className="portal-toolbar__button" disabled={!framed} onClick={retry}>
            <RotateCw size={16} aria-hidden="true" />
            重新加载
          </button>
          {inHost && (
            <button type="button" className="portal-toolbar__button" disabled={!href || opening} onClick={() => void openOutside()}>
              <ExternalLink size={16} aria-hidden="true" />
              在应用窗口打开
            </button>
          )}
          <button type="button" className="portal-toolbar__button" onClick={toggleFullscreen}>
            <Maximize size={16} aria-hidden="true" />
            切换全屏
          </button>
        </div>
      </header>
      <div className="portal-stage" role="region" aria-label={title}>
        {framed && (
          <iframe
            key={frameKey}
            className="portal-stage__frame"
            src={href}
            title={title}
            allow={FRAME_PERMISSIONS}
            referrerPolicy="strict-origin-when-cross-origin"
            onLoad={() => {
              setLoading(false);
              setNotice(null);
            }}
            onError={() => {
              setLoading(false);
              setNotice(TEXT.failed);
            }}
          />
        )}
        {loading && (
          <div className="portal-stage__loading">
            <span className="portal-stage__spinner" aria-hidden="true" />
            {`正在打开${title}`}
          </div>
        )}
        {notice && (
          <div className="portal-notice" role="status">
            <p className="portal-notice__title">页面未能正常显示</p>
            <p className="portal-notice__message">{notice}</p>
            <div className="portal-notice__actions">
              {!outsideOnly && (
                <button type="button" className="portal-notice__button" disabled={!href} onClick={retry}>
                  重试
                </button>
              )}
              {inHost && (
                <button type="button" className="portal-notice__button" disabled={!href || opening} onClick={() => void openOutside()}>
                  {opening ? '正在打开' : '应用窗口打开'}
                </button>
              )}
            </div>
          </div>
        )}
      </div>
    </section>
  );
}
