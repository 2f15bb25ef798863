// The brand book: cover, key figures, a sticky chapter navigation that follows scrolling, the
// editorial chapters (timeline, material partners) and the company profile with the website.

import { useState } from 'react';
import { useNavigate } from 'react-router';
import { ArrowRight } from 'lucide-react';
import type { BrandChapter, BrandMilestone, ManagedBrand, MaterialPartner } from '../content';
import { loadBrand } from '../content/loaders';
import { ContentLoading, ContentRefreshStatus } from '../components/loading';
import { ProgressiveImage } from '../components/media/ProgressiveImage';
import { useAsyncData } from '../hooks/useAsyncData';
import { brandBookLists, chapterLayout, COMPANY_TEXT, effectiveLead, heroTitleLines, websiteRoute } from './company/companyContent';
import { useChapterTracking } from './company/useChapterTracking';
import './company/company.css';

const loader = () => loadBrand();

export function CompanyPage() {
  const state = useAsyncData(loader, 'brand');
  if (state.loading && !state.data) return <ContentLoading variant="company" label="公司与品牌介绍" />;
  if (!state.data) {
    return (
      <section className="company-page company-page--failed">
        <ContentRefreshStatus error={state.error ?? '品牌内容载入失败'} onRetry={state.retry} />
      </section>
    );
  }
  return (
    <BrandBookView brand={state.data}>
      <ContentRefreshStatus state={state} />
    </BrandBookView>
  );
}

function BrandBookView({ brand, children }: { brand: ManagedBrand; children: React.ReactNode }) {
  const navigate = useNavigate();
  const { chapters, milestones, partners } = brandBookLists(brand);
  const { hero, company } = brand;
  const tracking = useChapterTracking(chapters.map((chapter) => chapter.id));
  const imageUrl = hero.imageUrl ?? COMPANY_TEXT.coverImage;
  const stats = company.stats ?? [];

  return (
    <article className="company-page" style={{ '--company-nav-height': `${tracking.navHeight}px` } as React.CSSProperties}>
      {children}
      <header className="company-cover">
        <div className="company-cover__copy">
          <img className="company-cover__logo" src="/assets/brand/nivra-logo.png" alt="NIVRA 尼芙拉" />
          <p className="company-cover__eyebrow">{hero.eyebrow ?? COMPANY_TEXT.coverEyebrow}</p>
          <h1 className="company-cover__title">
            {heroTitleLines(hero.title ?? COMPANY_TEXT.coverTitle).map((line, index) => (
              <span key={index} className="company-cover__line">
                {line}
              </span>
            ))}
          </h1>
          <p className="company-cover__lead">{hero.subtitle ?? COMPANY_TEXT.coverLead}</p>
          {chapters.length > 0 && (
            <button type="button" className="company-button" onClick={() => tracking.select(chapters[0]!.id)}>
              {hero.actionTitle || COMPANY_TEXT.coverAction}
              <ArrowRight size={16} aria-hidden="true" />
            </button>
          )}
        </div>
        <ProgressiveImage key={imageUrl} className="company-cover__image" src={imageUrl} alt={COMPANY_TEXT.coverImageAlt} loading="eager" />
      </header>

      {stats.length > 0 && (
        <dl className="company-stats" aria-label="品牌概览">
          {stats.map((stat) => (
            <div key={stat.id} className="company-stats__item">
              <dt className="company-stats__label">{stat.label}</dt>
              <dd className="company-stats__value">{stat.value}</dd>
            </div>
          ))}
        </dl>
      )}

      {chapters.length > 0 && (
        <nav className="company-nav" aria-label="公司与品牌章节" ref={tracking.navRef}>
          <span className="company-nav__label">品牌叙事</span>
          <div className="company-nav__row" ref={tracking.rowRef}>
            {chapters.map((chapter) => (
              <button
                key={chapter.id}
                type="button"
                className="company-nav__button"
                data-chapter={chapter.id}
                aria-current={tracking.current === chapter.id ? 'location' : undefined}
                onClick={() => tracking.select(chapter.id)}
              >
                <span className="company-nav__index">{chapter.index}</span>
                {chapter.label}
              </button>
            ))}
          </div>
        </nav>
      )}

      {chapters.map((chapter) => (
        <ChapterSection key={chapter.id} chapter={chapter} milestones={milestones} partners={partners} sectionRef={tracking.sectionRef(chapter.id)} />
      ))}

      <footer className="company-profile">
        <p className="company-profile__eyebrow">NIVRA MAISON</p>
        <h2 className="company-profile__title">{company.title ?? COMPANY_TEXT.profileTitle}</h2>
        {company.summary && <p>{company.summary}</p>}
        {company.positioning && <p>{company.positioning}</p>}
        {company.facts && company.facts.length > 0 && (
          <ul className="company-profile__facts">
            {company.facts.map((fact, index) => (
              <li key={index}>{fact}</li>
            ))}
          </ul>
        )}
        <button type="button" className="company-button company-profile__website" onClick={() => navigate(websiteRoute(company.sourceUrl))}>
          <span>
            查看品牌官方网站
            <small>品牌 · 产品 · 服务</small>
          </span>
          <ArrowRight size={16} aria-hidden="true" />
        </button>
      </footer>
    </article>
  );
}

interface ChapterSectionProps {
  chapter: BrandChapter;
  milestones: readonly BrandMilestone[];
  partners: readonly MaterialPartner[];
  sectionRef: (node: HTMLElement | null) => void;
}

function ChapterSection({ chapter, milestones, partners, sectionRef }: ChapterSectionProps) {
  const layout = chapterLayout(chapter.id);
  const lead = effectiveLead(chapter.lead);
  const hasCopy = lead !== '' || chapter.paragraphs.length > 0 || chapter.bullets.length > 0;
  const headingId = `company-chapter-${chapter.id}`;
  return (
    <section ref={sectionRef} id={chapter.id} className={`company-chapter company-chapter--${layout}`} tabIndex={-1} aria-labelledby={headingId}>
      <div className="company-chapter__head">
        <span className="company-chapter__index">{chapter.index}</span>
        {chapter.eyebrow && <p className="company-chapter__eyebrow">{chapter.eyebrow}</p>}
        <h2 className="company-chapter__title" id={headingId}>
          {chapter.title}
        </h2>
      </div>
      {hasCopy && (
        <div className="company-chapter__copy">
          {lead && <p className="company-chapter__lead">{lead}</p>}
          {chapter.paragraphs.map((paragraph, index) => (
            <p key={index}>{paragraph}</p>
          ))}
          {chapter.bullets.length > 0 && (
            <ul className="company-chapter__principles">
              {chapter.bullets.map((bullet, index) => (
                <li key={index}>{bullet}</li>
              ))}
            </ul>
          )}
        </div>
      )}
      {layout === 'lineage' && milestones.length > 0 && (
        <div className="company-timeline">
          {milestones.map((milestone) => (
            <article key={milestone.index} className="company-timeline__item">
              <p className="company-timeline__marker">
                <strong>{milestone.marker}</strong>
                <span>{milestone.place}</span>
              </p>
              <h3 className="company-timeline__title">{milestone.title}</h3>
              <p className="company-timeline__body">{milestone.body}</p>
            </article>
          ))}
        </div>
      )}
      {layout === 'materials' && partners.length > 0 && (
        <ul className="company-partners" aria-label="国际选材品牌">
          {partners.map((partner) => (
            <PartnerCard key={partner.id} partner={partner} />
          ))}
        </ul>
      )}
    </section>
  );
}

function PartnerCard({ partner }: { partner: MaterialPartner }) {
  const [missing, setMissing] = useState(false);
  return (
    <li className="company-partner">
      <div className={`company-partner__logo company-partner__logo--${partner.logoVariant}`} data-missing={missing ? 'true' : undefined}>
        <img
          src={partner.logoUrl}
          alt={partner.name}
          loading="lazy"
          decoding="async"
          hidden={missing}
          onError={() => setMissing(true)}
          onLoad={() => setMissing(false)}
        />
        {missing && <span className="company-partner__fallback">{partner.name}</span>}
      </div>
      <p className="company-partner__name">{partner.name}</p>
      <p className="company-partner__origin">{partner.origin}</p>
    </li>
  );
}

