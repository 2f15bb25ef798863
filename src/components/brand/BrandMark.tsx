export const BRAND_NAME = 'NIVRA 尼芙拉';
export const BRAND_LOGO_SRC = '/assets/brand/nivra-logo.png';
export const BRAND_ICON_SRC = '/icons/128x128.png';
export const BRAND_ICON_2X_SRC = '/icons/128x128@2x.png';

export interface BrandMarkProps {
  /** The square application icon instead of the full wordmark. */
  compact?: boolean;
  /**
   * "light": the wordmark as drawn, cream letters for dark grounds such as the sidebar.
   * "dark": letters in the text colour of the current theme, for the page canvas.
   */
  tone?: 'light' | 'dark';
  className?: string;
}

/** The NIVRA wordmark, or the application icon when compact. */
export function BrandMark({ compact = false, tone = 'light', className }: BrandMarkProps) {
  const classes = ['brand-mark', compact ? 'brand-mark--compact' : 'brand-mark--full', `brand-mark--${tone}`];
  if (className) classes.push(className);
  return (
    <div className={classes.join(' ')} role="group" aria-label={BRAND_NAME} data-tone={tone}>
      {compact ? (
        <img
          className="brand-mark__icon"
          src={BRAND_ICON_SRC}
          srcSet={`${BRAND_ICON_SRC} 1x, ${BRAND_ICON_2X_SRC} 2x`}
          alt={BRAND_NAME}
          width={40}
          height={40}
          draggable={false}
        />
      ) : (
        <img className="brand-mark__logo" src={BRAND_LOGO_SRC} alt={BRAND_NAME} width={136} height={32} draggable={false} />
      )}
    </div>
  );
}
