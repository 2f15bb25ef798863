// The smart-showroom policy: which top categories of the case gallery are shown, in which order,
// and which titles are shown under another name.

import { decodeWith, id, list, text, textMap, z } from './schema';

const visibleTopCategorySchema = z.object({
  id,
  title: text,
  sourceOrder: z.number().int().default(0),
});

const showroomPolicySchema = z.object({
  visibleTopCategories: list(visibleTopCategorySchema, 500),
  /** Shown title → replacement title. */
  titleAliases: textMap.default(() => Object.create(null) as Record<string, string>),
});

export type VisibleTopCategory = z.output<typeof visibleTopCategorySchema>;
export type ShowroomPolicy = z.output<typeof showroomPolicySchema>;

/** The showroom policy, or a `ServiceError`. */
export function decodeShowroom(value: unknown): ShowroomPolicy {
  return decodeWith(showroomPolicySchema, value);
}

/** The top categories shown before the service has ever delivered a policy, in this order. */
export const VISIBLE_TOP_CATEGORIES: readonly VisibleTopCategory[] = Object.freeze(
  [
    ['20371064', '门墙柜'],
    ['20322107', '风格一'],
    ['20322116', '风格二'],
    ['20322109', '空间'],
    ['20322113', '功能件'],
    ['20322115', '五金件'],
    ['21233899', '设计案例'],
    ['21349651', '工艺展示'],
  ].map(([categoryId, title], sourceOrder) => Object.freeze({ id: categoryId as string, title: title as string, sourceOrder })),
);

/** The title aliases shown before the service has ever delivered a policy. */
export const TITLE_ALIASES: Readonly<Record<string, string>> = Object.freeze(
  Object.assign(Object.create(null) as Record<string, string>, {
    门墙柜: '门墙柜',
    风格: '风格一',
    风格2: '风格二',
    空间: '空间',
    新工艺: '工艺展示',
  }),
);

/** The built-in policy: the fallback of the showroom module. */
export const BUILT_IN_SHOWROOM_POLICY: ShowroomPolicy = Object.freeze({
  visibleTopCategories: VISIBLE_TOP_CATEGORIES as VisibleTopCategory[],
  titleAliases: TITLE_ALIASES as Record<string, string>,
});
