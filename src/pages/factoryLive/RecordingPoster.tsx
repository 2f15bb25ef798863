/** The poster of a recording card: loaded lazily, decoded off the main thread. */
export function RecordingPoster({ src }: { src: string }) {
  return <img className="factory-recordings__image" src={src} alt="" loading="lazy" decoding="async" />;
}
