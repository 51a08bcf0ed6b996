// The findings and grade of a website audit: pure functions of the checks,
// the business and the time.

export { findings, compareFindings, type FindingOptions } from "./findings.ts";
export { grade, sectionsWithEvidence, SITE_DOWN_CAP, type Grade } from "./grade.ts";
export { diagnosis, summary, change, socialPageOf, MIN_EVIDENCE_SECTIONS, type AuditedBusiness, type Change, type DiagnosisOptions } from "./diagnosis.ts";
export { scoreBand, letterFor, LETTER_FROM, GOOD_FROM, AVERAGE_FROM, type ScoreBand } from "./bands.ts";
export {
  SECTIONS, SEVERITY_FACTOR, BOOKING_CATEGORIES, ORDERING_CATEGORIES, FINDING_SECTION, FINDING_IDS, sectionOf, scoringGroup,
  type FindingId, type ScoringGroup, type SectionInfo,
} from "./sections.ts";
export { sectionText } from "./section-texts.ts";
export { title } from "./titles.ts";
export { detail, shortAddress } from "./details.ts";
export { fix } from "./fixes.ts";
export { pitch } from "./pitches.ts";
export { fieldValueText, secondsText, ageText } from "./values.ts";
export { domainOf } from "./domain.ts";
export { sampleDiagnosis, fnv1a, type SampleBusiness } from "./sample.ts";
