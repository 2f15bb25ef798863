// Command line of the generator.
import path from 'node:path';
import { DEFAULT_SEED, REPO_ROOT, SIZE_PRESETS, UsageError } from './config.mjs';

export const USAGE = `用法：node tools/demo-content/generate.mjs [选项]

  --profile demo|production  构建配置（config/profiles/<名称>.json），默认 demo
  --seed N                   随机种子（非负整数），默认 ${DEFAULT_SEED}
  --out DIR                  输出目录，默认 build/demo-content
  --size default|small       内容规模：default 为演示后端使用的完整内容，small 为测试用的小图小视频
  --scale N                  只生成超大 JSON 目录（N 张案例图片、N/5 个产品、N/2 条案例视频），写入 --scale-out
  --scale-out DIR            超大目录的输出目录，默认为输出目录名加 -scale
  --ui-root DIR              写入 public/content 与 src/content 的项目根目录，默认为本仓库
  --force                    忽略缓存与完成标记，全部重新生成
  --help                     显示本说明`;

function integer(name, raw, min, max) {
  if (raw === undefined || !/^\d+$/.test(raw)) throw new UsageError(`参数 ${name} 需要一个整数`);
  const value = Number(raw);
  if (!Number.isSafeInteger(value) || value < min || value > max) {
    throw new UsageError(`参数 ${name} 必须在 ${min} 到 ${max} 之间`);
  }
  return value;
}

export function parseArgs(argv, cwd = process.cwd()) {
  const options = {
    profile: 'demo',
    seed: DEFAULT_SEED,
    out: path.join(REPO_ROOT, 'build', 'demo-content'),
    size: 'default',
    scale: null,
    scaleOut: null,
    uiRoot: REPO_ROOT,
    force: false,
    help: false,
  };
  for (let i = 0; i < argv.length; i += 1) {
    const arg = argv[i];
    const [flag, inline] = arg.startsWith('--') && arg.includes('=') ? [arg.slice(0, arg.indexOf('=')), arg.slice(arg.indexOf('=') + 1)] : [arg, undefined];
    const value = () => {
      if (inline !== undefined) return inline;
      i += 1;
      if (i >= argv.length || argv[i].startsWith('--')) throw new UsageError(`参数 ${flag} 缺少取值`);
      return argv[i];
    };
    switch (flag) {
      case '--profile': options.profile = value(); break;
      case '--seed': options.seed = integer('--seed', value(), 0, 2 ** 32 - 1); break;
      case '--out': options.out = path.resolve(cwd, value()); break;
      case '--size': {
        const size = value();
        if (!Object.hasOwn(SIZE_PRESETS, size)) throw new UsageError(`参数 --size 只能是 ${Object.keys(SIZE_PRESETS).join(' 或 ')}`);
        options.size = size;
        break;
      }
      case '--scale': options.scale = integer('--scale', value(), 1, 100000); break;
      case '--scale-out': options.scaleOut = path.resolve(cwd, value()); break;
      case '--ui-root': options.uiRoot = path.resolve(cwd, value()); break;
      case '--force': options.force = true; break;
      case '--help': case '-h': options.help = true; break;
      default: throw new UsageError(`未知参数：${arg}`);
    }
  }
  if (options.scaleOut === null) options.scaleOut = `${options.out}-scale`;
  return options;
}
