// Child process that rasterises SVG drawings and encodes them. Text layout in
// the SVG renderer runs one drawing at a time per process, so the generator
// spreads drawings over several of these processes.
import sharp from 'sharp';

sharp.cache(false);
sharp.concurrency(1);

export async function renderDrawing({ svg, outputs }) {
  // Only PNG outputs (logos) keep transparency; three channels halve the cost of every resize.
  const keepAlpha = outputs.some((o) => o.format === 'png');
  let master = sharp(Buffer.from(svg));
  if (!keepAlpha) master = master.removeAlpha();
  const { data, info } = await master.raw().toBuffer({ resolveWithObject: true });
  const buffers = [];
  for (const o of outputs) {
    let pipeline = sharp(data, { raw: info });
    if (o.width !== info.width || o.height !== info.height) pipeline = pipeline.resize(o.width, o.height, { fit: 'fill', kernel: 'cubic' });
    if (o.format === 'jpeg') pipeline = pipeline.removeAlpha().jpeg({ quality: o.quality ?? 80, chromaSubsampling: '4:2:0' });
    else if (o.format === 'webp') pipeline = pipeline.removeAlpha().webp({ quality: o.quality ?? 76, effort: 1 });
    else if (o.format === 'png') pipeline = pipeline.png({ compressionLevel: 9, adaptiveFiltering: false });
    else throw new Error(`unknown image format ${o.format}`);
    buffers.push(await pipeline.toBuffer());
  }
  return buffers;
}

if (process.send) {
  process.on('message', async (message) => {
    try {
      const buffers = await renderDrawing(message);
      process.send({ id: message.id, ok: true, buffers });
    } catch (error) {
      process.send({ id: message.id, ok: false, error: error.message });
    }
  });
  process.on('disconnect', () => process.exit(0));
}
