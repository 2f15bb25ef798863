// The route table of the signed-in application. Every page but the home page is its own code
// unit, loaded on first use; routes gated by an account permission send other accounts to "/",
// replacing the history entry so the refused route cannot be reached with "back".

import { Component, lazy, type ComponentType, type ReactNode } from 'react';
import { Navigate, Route, Routes, useLocation } from 'react-router';
import { HomePage } from '../pages/HomePage';
import { hasAppPermission, NIVRA_APP_PERMISSIONS, type AppUser } from '../services/appAuth';
import { ROUTE_PAGE_LOADERS } from '../services/routePrefetch';
import '../styles/buttons.css';
import '../pages/pageStates.css';

/** A page component loaded from its own code unit. */
function lazyPage<Props extends object, Name extends string>(
  load: () => Promise<Record<Name, ComponentType<Props>>>,
  name: Name,
) {
  return lazy(async () => ({ default: (await load())[name] }));
}

const CompanyPage = lazyPage(ROUTE_PAGE_LOADERS['/company'], 'CompanyPage');
const ProductsPage = lazyPage(ROUTE_PAGE_LOADERS['/products'], 'ProductsPage');
const ProductDetailPage = lazyPage(() => import('../pages/ProductDetailPage'), 'ProductDetailPage');
const SmartShowroomPage = lazyPage(ROUTE_PAGE_LOADERS['/showroom'], 'SmartShowroomPage');
const VideosPage = lazyPage(ROUTE_PAGE_LOADERS['/videos'], 'VideosPage');
const CaseVideosPage = lazyPage(ROUTE_PAGE_LOADERS['/case-videos'], 'CaseVideosPage');
const FactoryLivePage = lazyPage(() => import('../pages/FactoryLivePage'), 'FactoryLivePage');
const KnowledgePage = lazyPage(() => import('../pages/KnowledgePage'), 'KnowledgePage');
const DocumentsPage = lazyPage(ROUTE_PAGE_LOADERS['/documents'], 'DocumentsPage');
const DocumentReaderPage = lazyPage(() => import('../pages/DocumentReaderPage'), 'DocumentReaderPage');
const AiDesignPage = lazyPage(() => import('../pages/AiDesignPage'), 'AiDesignPage');
const AiTutorialsPage = lazyPage(() => import('../pages/AiTutorialsPage'), 'AiTutorialsPage');
const SearchPage = lazyPage(() => import('../pages/SearchPage'), 'SearchPage');
const ProfilePage = lazyPage(() => import('../pages/ProfilePage'), 'ProfilePage');
const WebPortalPage = lazyPage(() => import('../pages/WebPortalPage'), 'WebPortalPage');

/** Goes to the home page in place of the current history entry. */
function RedirectHome() {
  return <Navigate to="/" replace />;
}

export interface AppRoutesProps {
  /** The signed-in account; its permissions gate routes on every render. */
  user: AppUser;
  /** Drops the root's session after the profile page signed out. */
  onLogout: () => void;
}

export function AppRoutes({ user, onLogout }: AppRoutesProps) {
  const canUseShowroom = hasAppPermission(user, NIVRA_APP_PERMISSIONS.showroom);
  const canUseFactoryLive = hasAppPermission(user, NIVRA_APP_PERMISSIONS.factoryLive);
  const canUseKnowledge = hasAppPermission(user, NIVRA_APP_PERMISSIONS.knowledge);
  const canUseSpeech = hasAppPermission(user, NIVRA_APP_PERMISSIONS.speech);
  const flags = { canUseShowroom, canUseFactoryLive, canUseKnowledge };

  return (
    <Routes>
      <Route caseSensitive path="/" element={<HomePage {...flags} />} />
      <Route caseSensitive path="/company" element={<CompanyPage />} />
      <Route caseSensitive path="/products" element={<ProductsPage />} />
      <Route caseSensitive path="/products/:productId" element={<ProductDetailPage />} />
      <Route caseSensitive path="/showroom" element={canUseShowroom ? <SmartShowroomPage /> : <RedirectHome />} />
      <Route caseSensitive path="/videos" element={<VideosPage />} />
      <Route caseSensitive path="/case-videos" element={<CaseVideosPage />} />
      <Route caseSensitive path="/factory-live" element={canUseFactoryLive ? <FactoryLivePage /> : <RedirectHome />} />
      <Route caseSensitive path="/knowledge" element={canUseKnowledge ? <KnowledgePage canUseSpeech={canUseSpeech} /> : <RedirectHome />} />
      <Route caseSensitive path="/documents" element={<DocumentsPage canUseKnowledge={canUseKnowledge} />} />
      <Route caseSensitive path="/documents/:documentId" element={<DocumentReaderPage />} />
      <Route caseSensitive path="/ai-design" element={<AiDesignPage />} />
      <Route caseSensitive path="/ai-design/academy" element={<AiTutorialsPage />} />
      <Route caseSensitive path="/search" element={<SearchPage {...flags} />} />
      <Route caseSensitive path="/profile" element={<ProfilePage user={user} onLogout={onLogout} />} />
      <Route caseSensitive path="/browser" element={<WebPortalPage />} />
      <Route path="*" element={<RedirectHome />} />
    </Routes>
  );
}

// ---------------------------------------------------------------------------------------------
// A page that cannot be shown

interface PageFailureBoundaryProps {
  /** Changes with the route, so leaving a failed page clears the failure. */
  resetKey: string;
  children?: ReactNode;
}

interface PageFailureBoundaryState {
  failed: boolean;
  key: string;
}

class PageFailureBoundary extends Component<PageFailureBoundaryProps, PageFailureBoundaryState> {
  override state: PageFailureBoundaryState = { failed: false, key: this.props.resetKey };

  static getDerivedStateFromProps(props: PageFailureBoundaryProps, state: PageFailureBoundaryState): Partial<PageFailureBoundaryState> | null {
    return props.resetKey === state.key ? null : { failed: false, key: props.resetKey };
  }

  static getDerivedStateFromError(): Partial<PageFailureBoundaryState> {
    return { failed: true };
  }

  override render() {
    if (!this.state.failed) return this.props.children;
    return (
      <section className="page-failure" role="alert">
        <h1 className="page-failure__title">页面加载失败</h1>
        <p className="page-failure__text">请检查网络连接后重新加载。</p>
        <button type="button" className="button-secondary" onClick={() => window.location.reload()}>
          重新加载
        </button>
      </section>
    );
  }
}

/**
 * Shows a Chinese notice with a reload button in place of a page whose code could not be loaded
 * (or that failed while rendering); another route shows normally again.
 */
export function PageFailureGuard({ children }: { children?: ReactNode }) {
  const { pathname } = useLocation();
  return <PageFailureBoundary resetKey={pathname}>{children}</PageFailureBoundary>;
}
