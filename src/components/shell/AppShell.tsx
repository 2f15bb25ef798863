import { useEffect, useId, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { NavLink, useLocation, useNavigate } from 'react-router';
import { ArrowLeft, ChevronLeft, ChevronRight, Moon, Search, Store, Sun } from 'lucide-react';
import { useTheme } from '../../app/ThemeProvider';
import {
  HOME_PAGE_TITLE,
  isBrowserRoute,
  isImmersiveRoute,
  NAVIGATION_ICON_SIZE,
  NAVIGATION_ICON_STROKE,
  pageTitleFor,
  visibleNavigationGroups,
  type NavigationEntry,
} from '../../app/navigation';
import { usePageScrollRestoration } from '../../hooks/usePageScrollRestoration';
import { dealerIdentity, type AppUser } from '../../services/appAuth';
import { prefetchDesktopRoute } from '../../services/routePrefetch';
import { BrandMark } from '../brand/BrandMark';
import { DesktopTitleBar } from './DesktopTitleBar';
import '../../styles/shell.css';

export const SEARCH_ROUTE = '/search';
export const PROFILE_ROUTE = '/profile';

export interface AppShellProps {
  /** The signed-in account. */
  user: AppUser;
  /** The routed page. */
  children?: ReactNode;
}

/** Ctrl+K, or Cmd+K on a Mac keyboard; not while an input method is composing. */
export function isSearchShortcut(event: KeyboardEvent): boolean {
  if (event.isComposing || event.altKey) return false;
  if (!(event.ctrlKey || event.metaKey)) return false;
  return event.key === 'k' || event.key === 'K';
}

/** The history index the router keeps in the entry's state; 0 is the first entry of this page. */
function historyIndex(): number | null {
  const state: unknown = typeof window === 'undefined' ? null : window.history.state;
  if (typeof state !== 'object' || state === null) return null;
  const index = (state as { idx?: unknown }).idx;
  return typeof index === 'number' ? index : null;
}

/**
 * The frame around every signed-in page: the title bar, the collapsible sidebar with the
 * navigation this account may use, the top bar and the page area. Immersive pages (showroom,
 * case videos, web portal) get the whole stage below the title bar; the web portal also has no
 * sidebar.
 */
export function AppShell({ user, children }: AppShellProps) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const [collapsed, setCollapsed] = useState(false);
  const pageRef = useRef<HTMLElement>(null);
  const sidebarId = useId();

  const immersive = isImmersiveRoute(pathname);
  const browser = isBrowserRoute(pathname);

  useEffect(() => {
    const onKeyDown = (event: KeyboardEvent) => {
      if (!isSearchShortcut(event)) return;
      event.preventDefault();
      navigate(SEARCH_ROUTE);
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, [navigate]);

  // A new page starts at the top of the shared page area; the restoration below (declared after,
  // so it runs after) then brings back a remembered position.
  useLayoutEffect(() => {
    const page = pageRef.current;
    if (page) page.scrollTop = 0;
  }, [pathname]);
  // Immersive pages manage their own stage.
  usePageScrollRestoration(pageRef, !immersive);

  const classes = ['app-shell'];
  if (collapsed) classes.push('is-collapsed');
  if (immersive) classes.push('is-immersive');
  if (browser) classes.push('has-no-sidebar');

  return (
    <div className={classes.join(' ')}>
      <DesktopTitleBar scope={browser ? 'browser' : 'shell'} />
      {!browser && (
        <ShellSidebar id={sidebarId} user={user} collapsed={collapsed} onToggle={() => setCollapsed((value) => !value)} />
      )}
      <div className="shell-stage">
        {!immersive && <ShellTopBar user={user} pathname={pathname} />}
        <main ref={pageRef} className="shell-page">
          {children}
        </main>
      </div>
      <div className="shell-accent-strip" aria-hidden="true" />
    </div>
  );
}

function ShellSidebar({ id, user, collapsed, onToggle }: { id: string; user: AppUser; collapsed: boolean; onToggle(): void }) {
  const groups = visibleNavigationGroups(user);
  return (
    <aside id={id} className="shell-sidebar" data-collapsed={collapsed ? 'true' : undefined}>
      <div className="shell-sidebar__brand">
        <BrandMark compact={collapsed} />
      </div>
      <nav className="shell-nav" aria-label="主导航">
        {groups.map((group) => (
          <NavigationGroupList key={group.caption} caption={group.caption} entries={group.entries} collapsed={collapsed} />
        ))}
      </nav>
      <button
        type="button"
        className="shell-sidebar__collapse"
        aria-label={collapsed ? '展开导航' : '收起导航'}
        title={collapsed ? '展开导航' : '收起导航'}
        aria-controls={id}
        aria-expanded={!collapsed}
        onClick={onToggle}
      >
        {collapsed ? <ChevronRight size={16} strokeWidth={1.8} aria-hidden="true" /> : <ChevronLeft size={16} strokeWidth={1.8} aria-hidden="true" />}
      </button>
    </aside>
  );
}

function NavigationGroupList({ caption, entries, collapsed }: { caption: string; entries: readonly NavigationEntry[]; collapsed: boolean }) {
  const captionId = useId();
  return (
    <div className="shell-nav__group" role="group" aria-labelledby={captionId}>
      <p id={captionId} className="shell-nav__caption">
        {caption}
      </p>
      <ul className="shell-nav__list">
        {entries.map((entry) => {
          const Icon = entry.icon;
          const prefetch = () => prefetchDesktopRoute(entry.route);
          return (
            <li key={entry.route}>
              <NavLink
                to={entry.route}
                end={entry.exact === true}
                className={({ isActive }) => `shell-nav__link${isActive ? ' is-active' : ''}`}
                title={collapsed ? entry.label : undefined}
                onMouseEnter={prefetch}
                onFocus={prefetch}
              >
                <Icon className="shell-nav__icon" size={NAVIGATION_ICON_SIZE} strokeWidth={NAVIGATION_ICON_STROKE} aria-hidden="true" />
                <span className="shell-nav__label">{entry.label}</span>
              </NavLink>
            </li>
          );
        })}
      </ul>
    </div>
  );
}

const SEARCH_TEXT = '搜索产品、案例与资料';

function ShellTopBar({ user, pathname }: { user: AppUser; pathname: string }) {
  const navigate = useNavigate();
  const { resolvedTheme, cycleTheme } = useTheme();
  const dealer = dealerIdentity(user);
  const home = pathname === '/';

  const goBack = () => {
    // Opened straight on an inner page there is nothing behind it: go home instead.
    if (historyIndex() === 0) navigate('/');
    else navigate(-1);
  };

  return (
    <header className="shell-topbar">
      <div className="shell-topbar__heading">
        {!home && (
          <button type="button" className="shell-topbar__back" aria-label="返回" title="返回" onClick={goBack}>
            <ArrowLeft size={18} strokeWidth={1.7} aria-hidden="true" />
          </button>
        )}
        {home ? (
          <h1 className="shell-topbar__title">{HOME_PAGE_TITLE}</h1>
        ) : (
          <div className="shell-topbar__titles">
            <p className="shell-topbar__index">NIVRA / DESKTOP</p>
            <h1 className="shell-topbar__title">{pageTitleFor(pathname)}</h1>
          </div>
        )}
      </div>
      <div className="shell-topbar__actions">
        {/* The name is the visible text (and stays when a narrow window hides it); the key hint
            is drawn by the style sheet and announced as a shortcut, not read as part of the name. */}
        <button
          type="button"
          className="shell-search"
          aria-label={SEARCH_TEXT}
          aria-keyshortcuts="Control+K Meta+K"
          onClick={() => navigate(SEARCH_ROUTE)}
        >
          <Search className="shell-search__icon" size={17} strokeWidth={1.7} aria-hidden="true" />
          <span className="shell-search__text">{SEARCH_TEXT}</span>
          <kbd className="shell-search__hint" aria-hidden="true" data-keys="⌘ K" />
        </button>
        <button type="button" className="shell-icon-button" aria-label="切换外观" title="切换外观" onClick={cycleTheme}>
          {resolvedTheme === 'dark' ? (
            <Sun size={18} strokeWidth={1.7} aria-hidden="true" data-icon="sun" />
          ) : (
            <Moon size={18} strokeWidth={1.7} aria-hidden="true" data-icon="moon" />
          )}
        </button>
        <button
          type="button"
          className="shell-dealer"
          // The name carries everything the button shows, so speech input can say what is seen.
          aria-label={`查看经销商信息：${dealer.name} ${dealer.summary}`}
          title="查看经销商账户"
          onClick={() => navigate(PROFILE_ROUTE)}
        >
          <span className="shell-dealer__badge" aria-hidden="true">
            <Store size={17} strokeWidth={1.7} />
          </span>
          <span className="shell-dealer__text">
            <span className="shell-dealer__name">{dealer.name}</span>
            <span className="shell-dealer__summary">{dealer.summary}</span>
          </span>
        </button>
      </div>
    </header>
  );
}
