import { PagePlaceholder } from './PagePlaceholder';

/** Route page "智慧展厅"; shows its title until the page itself is built. */
export function SmartShowroomPage() {
  return <PagePlaceholder title="智慧展厅" />;
}
