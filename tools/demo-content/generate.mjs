#!/usr/bin/env node
// Generates the NIVRA showroom demo content: the files stored with the UI,
// the compiled-in product line module, and the CDN, video host, content
// modules, private assets and knowledge corpus the demo backend serves.
import { parseArgs, USAGE } from './lib/args.mjs';
import { UsageError } from './lib/config.mjs';
import { generate } from './lib/run.mjs';
import { generateScale } from './lib/scale.mjs';

async function main() {
  let options;
  try {
    options = parseArgs(process.argv.slice(2));
  } catch (error) {
    if (error instanceof UsageError) {
      console.error(`${error.message}\n\n${USAGE}`);
      return 2;
    }
    throw error;
  }
  if (options.help) {
    console.log(USAGE);
    return 0;
  }
  try {
    if (options.scale !== null) await generateScale(options);
    else await generate(options);
    return 0;
  } catch (error) {
    if (error instanceof UsageError) {
      console.error(error.message);
      return 2;
    }
    console.error(`演示内容生成失败：${error.stack ?? error.message}`);
    return 1;
  }
}

process.exitCode = await main();
