// The parts of the camera vendor's UIKit kit that the factory live page uses (the kit ships no types).
declare module 'ezuikit-js' {
  export interface EZUIKitPlayerOptions {
    id: string;
    accessToken: string;
    url: string;
    width: number;
    height: number;
    template?: string;
    staticPath?: string;
    decoderType?: string;
    audio?: boolean;
    muted?: boolean;
    language?: string;
    env?: { domain?: string };
    handleFirstFrameDisplay?: (detail: unknown) => void;
    handleError?: (error: unknown) => void;
  }
  export class EZUIKitPlayer {
    constructor(options: EZUIKitPlayerOptions);
    resize(width: number, height: number): unknown;
    openSound(): unknown;
    closeSound(): unknown;
    play(): unknown;
    destroy(): unknown;
  }
}
