// The records of offers and proposals: what the workspace stores in its
// `offers` and `proposals` tables, and the quote worked out for a payment
// option each time it is shown (never stored).

export type Billing = "one_time" | "monthly";

export type Goal = "website" | "seo" | "reviews" | "booking" | "ads" | "social";

/** The goals in their order, with their English labels. */
export const GOALS: readonly { goal: Goal; label: string }[] = [
  { goal: "website", label: "Website" },
  { goal: "seo", label: "Local SEO" },
  { goal: "reviews", label: "Reviews" },
  { goal: "booking", label: "Online booking" },
  { goal: "ads", label: "Ads" },
  { goal: "social", label: "Social media" },
];

export type PaymentKind = "full" | "installments" | "deposit" | "monthly";

export interface PaymentOption {
  id: string;
  kind: PaymentKind;
  /** `full`: 0–100. */
  discountPct?: number;
  /** `full` of a monthly offer (default 12); `monthly` (one-time offers: at least 2, default 12; monthly offers: minimum term, 0 = cancel anytime). */
  months?: number;
  /** `installments`: at least 2, default 3. */
  count?: number;
  /** `deposit`: 10–90, default 50. */
  depositPct?: number;
}

export interface OfferRecord {
  id: string;
  name: string;
  icon: string;
  /** One sentence, shown in e-mails and proposals. */
  description: string;
  /** "#rrggbb" only. */
  color: string;
  includes: string[];
  billing: Billing;
  /** The total (one-time) or the price per month (monthly), in whole currency units. */
  price: number;
  setupFee?: number;
  paymentOptions: PaymentOption[];
  goals: Goal[];
  uses: number;
  archived: boolean;
  createdAt: number;
  updatedAt: number;
}

export interface Quote {
  option: PaymentOption;
  label: string;
  short: string;
  sentence: string;
  /** Unrounded; rounded only when shown as money. */
  total: number;
  upfront?: number;
  perPayment?: number;
  payments?: number;
}

export type ProposalStatus = "draft" | "sent" | "viewed" | "accepted" | "declined";

export type DecisionChannel = "email" | "phone" | "in_person" | "other";

/** A finding shown in a proposal: a short label and the fact behind it. */
export interface Finding {
  label: string;
  fact: string;
}

export interface ProposalRecord {
  id: string;
  businessId: string;
  offerId: string;
  optionId: string;
  title: string;
  /** HTML; shown only through the sanitiser. */
  intro: string;
  includeAudit: boolean;
  includeDiagnosis: boolean;
  status: ProposalStatus;
  createdAt: number;
  updatedAt: number;
  validUntil: number;
  sentAt?: number;
  viewedAt?: number;
  sendOpenedAt?: number;
  decidedAt?: number;
  decidedVia?: DecisionChannel;
  decisionNote?: string;
  acceptedBy?: string;
  diagnosisSnapshot?: Finding[];
  /** The AI's plan lines, when a draft wrote some. */
  plan?: string[];
  /** The language the proposal is written in; the interface's when absent. */
  lang?: "en" | "fr";
}
