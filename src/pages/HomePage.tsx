// The landing page after sign-in: the brand hero with its entry points, the live and interactive
// features this account may use, and the content overview with real counts. Only data is used
// from the loaders: loading, failures and staleness leave the built-in hero and "—".

import { ArrowRight, ArrowUpRight, Bot, Video, Warehouse, type LucideIcon } from 'lucide-react';
import { Link } from 'react-router';
import { loadBrandContent, loadProductCatalog, loadVideoContent, PRODUCT_CATALOG_MODULES } from './pageContentLoaders';
import type { BrandHero } from '../content/brand';
import { useAsyncData } from '../hooks/useAsyncData';
import './HomePage.css';

export interface HomePageProps {
  canUseShowroom?: boolean;
  canUseFactoryLive?: boolean;
  canUseKnowledge?: boolean;
}

export const HOME_HERO_DEFAULTS = {
  imageUrl: '/assets/brand/nivra-hero.jpg',
  eyebrow: 'NIVRA WHOLE-HOME SYSTEM',
  title: '让空间、材质与工艺\n成为可被感知的品质',
  lead: '为门店展示、客户沟通与设计提案而构建的全屋一体化内容工作台。',
} as const;

/** Shown while a count is not known. */
export const MISSING_COUNT = '—';

/** A hero text of the brand content, or the built-in one when it has none (blank counts as none). */
function heroText(value: string | undefined, fallback: string): string {
  return value !== undefined && value.trim() !== '' ? value : fallback;
}

/** The lines of a hero title: the brand content marks a break with a line feed or the two characters "\\n". */
export function heroTitleLines(title: string): string[] {
  return title.split(/\\n|\n/);
}

export function homeHero(hero: BrandHero | null | undefined) {
  return {
    imageUrl: hero?.imageUrl ?? HOME_HERO_DEFAULTS.imageUrl,
    eyebrow: heroText(hero?.eyebrow, HOME_HERO_DEFAULTS.eyebrow),
    title: heroText(hero?.title, HOME_HERO_DEFAULTS.title),
    lead: heroText(hero?.subtitle, HOME_HERO_DEFAULTS.lead),
  };
}

interface SmartEntry {
  code: string;
  title: string;
  note: string;
  route: string;
  icon: LucideIcon;
  shown: boolean;
}

function countText(value: number | undefined): string {
  return value === undefined ? MISSING_COUNT : String(value);
}

export function HomePage({ canUseShowroom = true, canUseFactoryLive = true, canUseKnowledge = true }: HomePageProps) {
  const products = useAsyncData(loadProductCatalog, PRODUCT_CATALOG_MODULES).data;
  const videos = useAsyncData(loadVideoContent, 'videos').data;
  const brand = useAsyncData(loadBrandContent, 'brand').data;
  const hero = homeHero(brand?.hero);

  const smartEntries: SmartEntry[] = [
    { code: '01', title: '案例视频', note: '沉浸观看真实落地', route: '/case-videos', icon: Video, shown: true },
    { code: '02', title: '工厂监控直播', note: '连接制造现场', route: '/factory-live', icon: Warehouse, shown: canUseFactoryLive },
    { code: '03', title: 'AI 资料问答', note: '从专业资料中获取答案', route: '/knowledge', icon: Bot, shown: canUseKnowledge },
  ];

  return (
    <div className="home-page">
      <section className="home-hero" aria-labelledby="home-hero-title">
        <img className="home-hero__image" src={hero.imageUrl} alt="" decoding="async" />
        <div className="home-hero__wash" aria-hidden="true" />
        <div className="home-hero__copy">
          <p className="home-hero__eyebrow">{hero.eyebrow}</p>
          <h2 id="home-hero-title" className="home-hero__title">
            {heroTitleLines(hero.title).map((line, index) => (
              <span key={index} className="home-hero__title-line">
                {line}
              </span>
            ))}
          </h2>
          <p className="home-hero__lead">{hero.lead}</p>
          <div className="home-hero__actions">
            {canUseShowroom ? (
              <Link className="home-hero__action home-hero__action--primary" to="/showroom">
                进入智慧展厅
                <ArrowRight size={17} strokeWidth={1.8} aria-hidden="true" />
              </Link>
            ) : null}
            <Link className="home-hero__action" to="/products">
              浏览产品体系
              <ArrowRight size={17} strokeWidth={1.8} aria-hidden="true" />
            </Link>
          </div>
        </div>
        <p className="home-hero__specimen" aria-hidden="true">
          <span>柜 · 门 · 墙 · 软装 · 成品 · 五金</span>
          <span className="home-hero__specimen-year">WHOLE HOME / 2026</span>
        </p>
      </section>

      <section className="home-section" aria-labelledby="home-smart-title">
        <header className="home-section__header">
          <div>
            <p className="home-section__eyebrow">SMART EXPERIENCE</p>
            <h2 id="home-smart-title" className="home-section__title">
              智慧体验
            </h2>
          </div>
          <p className="home-section__lead">把讲解、查看与决策集中在同一个现场工作流中。</p>
        </header>
        <ul className="home-smart-grid">
          {smartEntries
            .filter((entry) => entry.shown)
            .map((entry) => {
              const Icon = entry.icon;
              return (
                <li key={entry.route}>
                  <Link className="home-smart-card" to={entry.route}>
                    <span className="home-smart-card__code">{entry.code}</span>
                    <Icon className="home-smart-card__icon" size={26} strokeWidth={1.5} aria-hidden="true" />
                    <span className="home-smart-card__title">{entry.title}</span>
                    <span className="home-smart-card__note">{entry.note}</span>
                    <ArrowUpRight className="home-smart-card__arrow" size={18} strokeWidth={1.7} aria-hidden="true" />
                  </Link>
                </li>
              );
            })}
        </ul>
      </section>

      <section className="home-section" aria-labelledby="home-library-title">
        <header className="home-section__header">
          <div>
            <p className="home-section__eyebrow">CONTENT LIBRARY</p>
            <h2 id="home-library-title" className="home-section__title">
              内容总览
            </h2>
          </div>
          <Link className="home-section__link" to="/search">
            查找全部内容
            <ArrowRight size={16} strokeWidth={1.8} aria-hidden="true" />
          </Link>
        </header>
        <ul className="home-library-grid">
          <LibraryCard variant="wide" figure={countText(products?.products.length)} title="产品与材质" note="七大产品系统与 15 组材质样本" route="/products" />
          {canUseShowroom ? <LibraryCard figure="17,809" title="智慧展厅图片" note="按空间、风格、工艺快速筛选" route="/showroom" /> : null}
          <LibraryCard figure={countText(videos?.brandVideos.length)} title="品牌影片" note="制造、材料与品牌表达" route="/videos" />
          <LibraryCard figure="24" title="专业资料" note="画册、手册、设计与运营知识" route="/documents" />
          <LibraryCard variant="accent" figure="DESIGN TOOLS" title="NIVRA AI 设计" note="梦享家、派设计与酷设计" route="/ai-design" label />
        </ul>
      </section>
    </div>
  );
}

interface LibraryCardProps {
  figure: string;
  title: string;
  note: string;
  route: string;
  variant?: 'wide' | 'accent';
  /** The figure is a label rather than a number. */
  label?: boolean;
}

function LibraryCard({ figure, title, note, route, variant, label = false }: LibraryCardProps) {
  const classes = ['home-library-card'];
  if (variant) classes.push(`home-library-card--${variant}`);
  return (
    <li className={variant === 'wide' ? 'home-library-grid__wide' : undefined}>
      <Link className={classes.join(' ')} to={route}>
        <span className={label ? 'home-library-card__label' : 'home-library-card__figure'} data-testid="library-figure">
          {figure}
        </span>
        <span className="home-library-card__title">{title}</span>
        <span className="home-library-card__note">{note}</span>
        <ArrowUpRight className="home-library-card__arrow" size={18} strokeWidth={1.7} aria-hidden="true" />
      </Link>
    </li>
  );
}
