import { RotateCw } from 'lucide-react';
import { ContentLoading, DEFAULT_CONTENT_LOADING_LABEL, type ContentLoadingProps } from './ContentLoading';
import '../../styles/buttons.css';
import '../../styles/loading.css';

/** The content skeleton with the default label "正在准备内容". */
export function LoadingState(props: ContentLoadingProps) {
  return <ContentLoading {...props} label={props.label ?? DEFAULT_CONTENT_LOADING_LABEL} />;
}

export interface ErrorStateProps {
  message: string;
  onRetry?: () => void;
}

/** A failure without data: the message as it stands and, with a callback, a retry button. */
export function ErrorState({ message, onRetry }: ErrorStateProps) {
  return (
    <div className="error-state" role="alert">
      <p className="error-state__message">{message}</p>
      {onRetry ? (
        <button type="button" className="button-secondary button-secondary--pill" onClick={onRetry}>
          <RotateCw size={16} aria-hidden="true" />
          重试
        </button>
      ) : null}
    </div>
  );
}
