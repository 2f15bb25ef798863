import type { AppUser } from '../services/appAuth';
import { PagePlaceholder } from './PagePlaceholder';

export interface ProfilePageProps {
  /** The signed-in account. */
  user: AppUser;
  /** Called after the local sign-out, so the root drops its session. */
  onLogout: () => void;
}

/** Route page "个人中心"; shows its title until the page itself is built. */
export function ProfilePage(_props: ProfilePageProps) {
  return <PagePlaceholder title="个人中心" />;
}
