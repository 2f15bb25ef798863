// The signed-in employee's account for the PAI design workspace, fetched from the app API so that
// the desktop host can sign the employee in automatically. The answer lives in memory only: it
// goes from here to the host command and is never stored.

import { authenticatedAppFetch, nivraAppApiUrl } from './appAuth';
import { ServiceError } from './errors';
import { gatewayHttpError, mapNetworkError, readResponseText } from './http';
import { numberValue, objectValue, parseJson, rawStringValue } from './validation';

export interface PaiCredentials {
  username: string;
  password: string;
  credentialVersion: number;
}

export interface PaiCredentialRequestOptions {
  /** The request function; `authenticatedAppFetch` unless given (tests). */
  fetch?: (input: string, init: RequestInit) => Promise<Response>;
  signal?: AbortSignal | undefined;
}

const RESPONSE_LIMIT_BYTES = 8 * 1024;
const MAX_USERNAME_LENGTH = 256;
const MAX_PASSWORD_LENGTH = 512;
const MAX_CREDENTIAL_VERSION = 4_294_967_295;

/** App API codes after which the employee signs in by hand inside the window. */
const MANUAL_LOGIN_CODES: ReadonlySet<string> = new Set(['pai_credentials_not_configured', 'pai_credentials_unavailable']);

export function shouldUseManualPaiLogin(error: unknown): boolean {
  return error instanceof ServiceError && MANUAL_LOGIN_CODES.has(error.code);
}

function badResponse(message: string): ServiceError {
  return new ServiceError('bad_response', message);
}

/** A credential field exactly as sent: within its length, not blank, no NUL character. */
function credentialField(value: unknown, field: 'username' | 'password', maxLength: number): string {
  const text = rawStringValue(value, `credentials.${field}`, { maxLength });
  if (text.trim() === '' || text.includes('\0')) throw badResponse(`响应字段 credentials.${field} 无效`);
  return text;
}

/** Decodes the credential answer; every shape error is a `bad_response` with a Chinese message. */
export function decodePaiCredentials(raw: unknown): PaiCredentials {
  const answer = objectValue(raw, '派设计账号响应格式无效');
  const credentials = objectValue(answer.credentials, '派设计账号响应缺少凭据信息');
  return {
    username: credentialField(credentials.username, 'username', MAX_USERNAME_LENGTH),
    password: credentialField(credentials.password, 'password', MAX_PASSWORD_LENGTH),
    credentialVersion: numberValue(answer.credentialVersion, 'credentialVersion', {
      integer: true,
      minimum: 1,
      maximum: MAX_CREDENTIAL_VERSION,
    }),
  };
}

/** Asks the app API for the signed-in employee's PAI account. */
export async function requestPaiCredentials(options: PaiCredentialRequestOptions = {}): Promise<PaiCredentials> {
  const send = options.fetch ?? ((input: string, init: RequestInit) => authenticatedAppFetch(input, init));
  let response: Response;
  try {
    response = await send(nivraAppApiUrl('integrations/pai/credentials'), {
      method: 'POST',
      headers: {
        Accept: 'application/json',
        'Cache-Control': 'no-store',
        'Content-Type': 'application/json',
        Pragma: 'no-cache',
      },
      body: '{}',
      cache: 'no-store',
      credentials: 'omit',
      redirect: 'error',
      referrerPolicy: 'no-referrer',
      ...(options.signal ? { signal: options.signal } : {}),
    });
  } catch (error) {
    throw mapNetworkError(error, options.signal ? { signal: options.signal, timedOut: () => false } : null, '派设计账号服务暂时不可用');
  }
  if (!response.ok) throw await gatewayHttpError(response, '派设计账号服务暂时不可用');
  const contentType = (response.headers.get('content-type') ?? '').toLowerCase();
  if (!contentType.includes('application/json')) {
    response.body?.cancel().catch(() => {});
    throw badResponse('派设计账号服务响应格式无效');
  }
  const text = await readResponseText(response, RESPONSE_LIMIT_BYTES);
  return decodePaiCredentials(parseJson(text, '派设计账号响应不是有效 JSON'));
}
