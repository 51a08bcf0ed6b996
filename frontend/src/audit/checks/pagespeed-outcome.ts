// What a PageSpeed answer means before it is read: a report, or one word.
// Google explains most failures in a message (its API error, or the report's
// own runtime error), so the words come from the message first and the
// status after.

import type { GatewayResponse } from "../../bridge/contract.ts";
import { CheckFailure } from "./failure.ts";
import { isSuccess } from "./tool-fetch.ts";

/** PageSpeed callers wait this long when a rate limit comes without a delay. */
export const DEFAULT_RETRY_MS = 60_000;

const RATE_LIMIT = /quota|rate[ _-]?limit/i;
const DAILY = /per[ _-]?day|daily/i;
const NO_CONTENT = /NO_FCP|NO_LCP|NOT_HTML|PAGE_HUNG/;
const UNREACHABLE =
  /FAILED_DOCUMENT_REQUEST|ERRORED_DOCUMENT_REQUEST|DNS_FAILURE|INSECURE_DOCUMENT_REQUEST|net::ERR_|unable to reliably load|could not be loaded|couldn['’]t be loaded|failed to load/i;
const INVALID_URL = /INVALID_URL|invalid url/i;

export interface PagespeedReport {
  [key: string]: unknown;
  lighthouseResult: Record<string, unknown>;
}

function parse(body: string): Record<string, unknown> | null {
  try {
    const v = JSON.parse(body);
    return v && typeof v === "object" && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

function obj(v: unknown): Record<string, unknown> | null {
  return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : null;
}

/** The failure message an answer carries: the API's error, or a runtime error other than NO_ERROR. */
export function failureMessage(json: Record<string, unknown> | null): string {
  const error = obj(json?.error);
  if (error) return [error.message, error.status].filter((s) => typeof s === "string").join(" ");
  const runtime = obj(obj(json?.lighthouseResult)?.runtimeError);
  if (runtime && typeof runtime.code === "string" && runtime.code !== "NO_ERROR") {
    return [runtime.code, runtime.message].filter((s) => typeof s === "string").join(" ");
  }
  return "";
}

function hasReport(json: Record<string, unknown> | null): boolean {
  const lh = obj(json?.lighthouseResult);
  const categories = obj(lh?.categories);
  return !!categories && Object.keys(categories).length > 0 && !!obj(lh?.audits);
}

/** The report, or a CheckFailure with the outcome word ("rate_limited" carries `retryMs` and `daily`). */
export function pagespeedOutcome(res: GatewayResponse): PagespeedReport {
  if (res.error) throw new CheckFailure(res.error);
  const json = parse(res.body);
  const message = failureMessage(json);
  if (res.status === 429 || RATE_LIMIT.test(message)) {
    throw new CheckFailure("rate_limited", { retryMs: res.retryAfter > 0 ? res.retryAfter * 1000 : DEFAULT_RETRY_MS, daily: DAILY.test(message || res.body.slice(0, 2000)) });
  }
  if (NO_CONTENT.test(message)) throw new CheckFailure("no_content");
  if (UNREACHABLE.test(message)) throw new CheckFailure("unreachable");
  if (INVALID_URL.test(message)) throw new CheckFailure("invalid_url");
  if (message || !isSuccess(res.status) || !hasReport(json)) throw new CheckFailure("failed");
  return json as PagespeedReport;
}
