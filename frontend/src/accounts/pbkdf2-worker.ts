// Runs password hashing off the page's thread, so 600,000 iterations never
// hold up the interface.
import { pbkdf2Here, type Pbkdf2Job } from "./crypto.ts";

interface Request extends Pbkdf2Job {
  id: number;
}

const scope = self as unknown as { onmessage: ((e: MessageEvent<Request>) => void) | null; postMessage(value: unknown): void };

scope.onmessage = (event) => {
  const { id, ...job } = event.data;
  pbkdf2Here(job).then(
    (hex) => scope.postMessage({ id, hex }),
    () => scope.postMessage({ id, failed: true }),
  );
};

scope.postMessage({ ready: true });
