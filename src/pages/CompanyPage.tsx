import { PagePlaceholder } from './PagePlaceholder';

/** Route page "公司与品牌"; shows its title until the page itself is built. */
export function CompanyPage() {
  return <PagePlaceholder title="公司与品牌" />;
}
