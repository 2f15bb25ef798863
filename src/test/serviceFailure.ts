import { ServiceError } from '../services/errors';

/** The `ServiceError` that `run` throws; fails the test when it throws nothing or something else. */
export function serviceFailure(run: () => unknown): ServiceError {
  try {
    run();
  } catch (error) {
    if (error instanceof ServiceError) return error;
    throw error;
  }
  throw new Error('expected a failure');
}
