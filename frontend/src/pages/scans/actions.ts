// The scan engine's operations the scans list offers. A failure the engine
// explains (a scan that no longer exists) reaches the user as its message.

import { scanEngine } from "../../scan/service.ts";

/** Runs a failed scan again, bringing back its hidden market first. */
export async function retryScan(scanId: string): Promise<void> {
  scanEngine().retry(scanId);
}

/** Starts a new scan of the same place, radius and categories; gives the new scan's id. */
export async function rescanScan(scanId: string): Promise<string> {
  return scanEngine().rescan(scanId);
}

/** Stops a running scan, keeping what it found. */
export async function stopScan(scanId: string): Promise<void> {
  scanEngine().stop(scanId);
}
