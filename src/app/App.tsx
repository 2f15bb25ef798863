/**
 * The root of the showroom UI. For now it shows a quiet branded screen on the placeholder's
 * canvas, so that the window is revealed onto something recognisable.
 */
export function App() {
  return (
    <main className="brand-screen" aria-label="NIVRA 尼芙拉数字展厅">
      <div className="brand-screen__plate">
        <img
          className="brand-screen__logo"
          src="/assets/brand/nivra-logo.png"
          alt="NIVRA 尼芙拉"
          width={408}
          height={96}
          draggable={false}
        />
      </div>
      <p className="brand-screen__line">数字展厅</p>
    </main>
  );
}
