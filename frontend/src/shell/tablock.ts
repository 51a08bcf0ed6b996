import { clock, type Clock } from "../lib/clock.ts";

export const LOCK_NAME = "brindlemoor:app";
export const CHANNEL_NAME = "brindlemoor";
export const SLOW_ANSWER_MS = 6000;
const PING_WAIT_MS = 400;

type Message =
  | { type: "ping" }
  | { type: "pong" }
  | { type: "hand-over" }
  | { type: "moved" }
  | { type: "stayed" };

export type AskState = "waiting" | "stayed" | "slow";

interface LockManagerLike {
  request(name: string, opts: { ifAvailable?: boolean }, cb: (lock: unknown) => Promise<void> | void): Promise<unknown>;
}

/**
 * Keeps Brindlemoor to one tab of the browser: the holder of the named lock
 * runs the application; another tab may ask it to hand over. Uses the lock
 * service where the browser has one, else ping and pong on a broadcast
 * channel.
 */
export class TabLock {
  private channel: BroadcastChannel | null;
  private release: (() => void) | null = null;
  private holding = false;
  private onAsked: (() => Promise<boolean>) | null = null;
  private readonly locks: LockManagerLike | null;

  constructor(
    private readonly win: Window,
    private readonly c: Clock = clock(),
  ) {
    const nav = win.navigator as Navigator & { locks?: LockManagerLike };
    this.locks = nav.locks && typeof nav.locks.request === "function" ? nav.locks : null;
    this.channel = typeof BroadcastChannel === "function" ? new BroadcastChannel(CHANNEL_NAME) : null;
    this.channel?.addEventListener("message", (event) => void this.onMessage(event.data as Message));
  }

  /** Takes the lock when it is free; true when this tab now holds it. */
  async claim(): Promise<boolean> {
    if (this.locks) {
      return new Promise<boolean>((resolve) => {
        void this.locks!.request(LOCK_NAME, { ifAvailable: true }, (lock) => {
          if (!lock) {
            resolve(false);
            return;
          }
          this.holding = true;
          resolve(true);
          return new Promise<void>((released) => (this.release = released));
        });
      });
    }
    if (!this.channel) return true;
    let answered = false;
    const listen = (event: MessageEvent) => {
      if ((event.data as Message).type === "pong") answered = true;
    };
    this.channel.addEventListener("message", listen);
    this.post({ type: "ping" });
    await new Promise<void>((resolve) => this.c.setTimeout(resolve, PING_WAIT_MS));
    this.channel.removeEventListener("message", listen);
    this.holding = !answered;
    return this.holding;
  }

  /** The holder's side of a hand-over: save, then say whether it let go. */
  whenAsked(handler: () => Promise<boolean>): void {
    this.onAsked = handler;
  }

  /** Asks the holder to hand over; resolves once this tab holds the lock. */
  askHandOver(onState: (state: AskState) => void): Promise<void> {
    onState("waiting");
    let settled = false;
    const slow = this.c.setTimeout(() => {
      if (!settled) onState("slow");
    }, SLOW_ANSWER_MS);
    const listen = (event: MessageEvent) => {
      const type = (event.data as Message).type;
      if (type === "stayed") {
        settled = true;
        this.c.clearTimeout(slow);
        onState("stayed");
      }
    };
    this.channel?.addEventListener("message", listen);
    const acquired = new Promise<void>((resolve) => {
      const done = () => {
        settled = true;
        this.c.clearTimeout(slow);
        this.channel?.removeEventListener("message", listen);
        this.holding = true;
        resolve();
      };
      if (this.locks) {
        void this.locks.request(LOCK_NAME, {}, () => {
          done();
          return new Promise<void>((released) => (this.release = released));
        });
      } else {
        const onMoved = (event: MessageEvent) => {
          if ((event.data as Message).type !== "moved") return;
          this.channel?.removeEventListener("message", onMoved);
          done();
        };
        this.channel?.addEventListener("message", onMoved);
      }
    });
    this.post({ type: "hand-over" });
    return acquired;
  }

  private post(message: Message): void {
    this.channel?.postMessage(message);
  }

  private async onMessage(message: Message): Promise<void> {
    if (!this.holding) return;
    if (message.type === "ping") this.post({ type: "pong" });
    if (message.type === "hand-over" && this.onAsked) {
      const letGo = await this.onAsked();
      if (!letGo) {
        this.post({ type: "stayed" });
        return;
      }
      this.holding = false;
      this.release?.();
      this.release = null;
      this.post({ type: "moved" });
    }
  }
}
