// Public services a small business's website links to or embeds: booking,
// online ordering, maps, social profiles and form builders, each known by its
// public domain. Needles are searched in lower-cased text; a needle ending in
// "." is a domain stem that matches under any top-level domain.

export type ServiceRow = readonly [needle: string, label: string];

/** Booking services, the same ones the homepage check names. */
export const BOOKING_SERVICES: readonly ServiceRow[] = [
  ["calendly.com", "Calendly"], ["acuityscheduling.com", "Acuity Scheduling"], ["as.me/", "Acuity Scheduling"],
  ["squareup.com/appointments", "Square Appointments"], ["book.squareup.com", "Square Appointments"], ["square.site/book", "Square Appointments"],
  ["booksy.com", "Booksy"], ["vagaro.com", "Vagaro"], ["fresha.com", "Fresha"], ["mindbodyonline.com", "Mindbody"], ["mindbody.io", "Mindbody"],
  ["opentable.", "OpenTable"], ["resy.com", "Resy"], ["sevenrooms.com", "SevenRooms"], ["exploretock.com", "Tock"], ["quandoo.", "Quandoo"],
  ["thefork.", "TheFork"], ["lafourchette.", "TheFork"], ["yelp.com/reservations", "Yelp Reservations"], ["zocdoc.com", "Zocdoc"],
  ["janeapp.com", "Jane"], ["setmore.com", "Setmore"], ["simplybook.", "SimplyBook.me"], ["schedulicity.com", "Schedulicity"],
  ["booker.com", "Booker"], ["gettimely.com", "Timely"], ["phorest.com", "Phorest"], ["styleseat.com", "StyleSeat"],
  ["glossgenius.com", "GlossGenius"], ["youcanbook.me", "YouCanBookMe"], ["appointy.com", "Appointy"], ["doctolib.", "Doctolib"],
  ["treatwell.", "Treatwell"], ["planity.com", "Planity"], ["zenoti.com", "Zenoti"], ["joinblvd.com", "Boulevard"],
  ["wellnessliving.com", "WellnessLiving"], ["glofox.com", "Glofox"], ["pike13.com", "Pike13"], ["momence.com", "Momence"],
  ["bookeo.com", "Bookeo"], ["checkfront.com", "Checkfront"], ["fareharbor.com", "FareHarbor"], ["cloudbeds.com", "Cloudbeds"],
  ["siteminder.com", "SiteMinder"], ["nexhealth.com", "NexHealth"], ["localmed.com", "LocalMed"], ["tidycal.com", "TidyCal"],
  ["meetings.hubspot.com", "HubSpot Meetings"], ["calendar.google.com/calendar/appointments", "Google Calendar"], ["booking.com", "Booking.com"],
];

export const ORDERING_SERVICES: readonly ServiceRow[] = [
  ["doordash.com", "DoorDash"], ["ubereats.com", "Uber Eats"], ["grubhub.com", "Grubhub"], ["toasttab.com", "Toast"],
  ["chownow.com", "ChowNow"], ["order.online", "Order.online"], ["slicelife.com", "Slice"],
  ["deliveroo.", "Deliveroo"], ["just-eat.", "Just Eat"], ["justeat.", "Just Eat"], ["seamless.com", "Seamless"],
  ["postmates.com", "Postmates"], ["menufy.com", "Menufy"], ["beyondmenu.com", "BeyondMenu"], ["clover.com/online-ordering", "Clover"],
  ["squareup.com/order", "Square Online"], ["square.site/order", "Square Online"], ["gloriafood.com", "GloriaFood"],
  ["skipthedishes.com", "SkipTheDishes"], ["wolt.com", "Wolt"], ["lieferando.", "Lieferando"], ["thuisbezorgd.nl", "Thuisbezorgd"],
];

/** Addresses of maps: a link to one, or an embedded map. */
export const MAP_NEEDLES: readonly string[] = [
  "google.com/maps", "maps.google.", "goo.gl/maps", "maps.app.goo.gl", "g.page/", "bing.com/maps", "maps.apple.com",
  "openstreetmap.org", "waze.com/ul", "mapquest.com",
];

/** Social networks by host, as the homepage check names them. */
export const SOCIAL_HOSTS: readonly ServiceRow[] = [
  ["facebook.com", "facebook"], ["fb.com", "facebook"], ["instagram.com", "instagram"], ["tiktok.com", "tiktok"],
  ["linkedin.com", "linkedin"], ["x.com", "x"], ["twitter.com", "x"], ["youtube.com", "youtube"], ["youtu.be", "youtube"],
  ["pinterest.com", "pinterest"],
];

/** Links to a network that share a page or show a widget, not the business's profile. */
export const SHARE_MARKS: readonly string[] = ["/sharer", "/share?", "intent/tweet", "/plugins/"];

/** Form builders and form plug-ins, found anywhere in a page. */
export const FORM_SERVICES: readonly ServiceRow[] = [
  ["typeform.com", "Typeform"], ["jotform.com", "Jotform"], ["docs.google.com/forms", "Google Forms"], ["forms.gle/", "Google Forms"],
  ["wufoo.com", "Wufoo"], ["formstack.com", "Formstack"], ["hsforms.net", "HubSpot Forms"], ["hbspt.forms", "HubSpot Forms"],
  ["cognitoforms.com", "Cognito Forms"], ["123formbuilder.com", "123FormBuilder"], ["formspree.io", "Formspree"], ["tally.so", "Tally"],
  ["paperform.co", "Paperform"], ["wpcf7", "Contact Form 7"], ["wpforms", "WPForms"], ["gform_wrapper", "Gravity Forms"],
  ["nf-form", "Ninja Forms"], ["elementor-form", "Elementor Forms"], ["forms.office.com", "Microsoft Forms"], ["wix-forms", "Wix Forms"],
];

/** Structured-data types that describe a local business. */
export const LOCAL_BUSINESS_TYPES: ReadonlySet<string> = new Set([
  "LocalBusiness", "Organization", "Store", "Restaurant", "FoodEstablishment", "CafeOrCoffeeShop", "Bakery", "BarOrPub", "Brewery",
  "FastFoodRestaurant", "IceCreamShop", "Winery", "Dentist", "Physician", "MedicalBusiness", "MedicalClinic", "Optician", "Pharmacy",
  "Hospital", "VeterinaryCare", "HealthAndBeautyBusiness", "BeautySalon", "DaySpa", "HairSalon", "NailSalon", "TattooParlor",
  "HealthClub", "ExerciseGym", "SportsActivityLocation", "LegalService", "Attorney", "Notary", "AccountingService", "FinancialService",
  "InsuranceAgency", "RealEstateAgent", "HomeAndConstructionBusiness", "Electrician", "GeneralContractor", "HVACBusiness",
  "HousePainter", "Locksmith", "MovingCompany", "Plumber", "RoofingContractor", "AutomotiveBusiness", "AutoRepair", "AutoDealer",
  "AutoBodyShop", "AutoWash", "GasStation", "ChildCare", "DryCleaningOrLaundry", "EmploymentAgency", "EntertainmentBusiness",
  "LodgingBusiness", "Hotel", "BedAndBreakfast", "Motel", "ProfessionalService", "ShoppingCenter", "TravelAgency",
  "AnimalShelter", "Florist", "ClothingStore", "HardwareStore", "JewelryStore", "PetStore", "FurnitureStore", "GroceryStore",
  "BookStore", "BikeStore", "ElectronicsStore", "HomeGoodsStore", "SportingGoodsStore", "ToyStore", "Chiropractor", "Physiotherapy",
]);

/** The label of the first row whose needle the text holds; a stem ("name.") must start a host. */
export function serviceIn(text: string, rows: readonly ServiceRow[]): string | null {
  for (const [needle, label] of rows) if (holds(text, needle)) return label;
  return null;
}

/** Every label whose needle the text holds, in table order, once each. */
export function servicesIn(text: string, rows: readonly ServiceRow[]): string[] {
  const found: string[] = [];
  for (const [needle, label] of rows) if (!found.includes(label) && holds(text, needle)) found.push(label);
  return found;
}

function holds(text: string, needle: string): boolean {
  return text.includes(needle);
}

/** The network of a profile link, or null (another site, or a share link). */
export function socialNetwork(href: string): string | null {
  const link = href.trim().toLowerCase();
  const rest = /^(?:https?:)?\/\//.exec(link);
  if (!rest) return null;
  const host = link.slice(rest[0].length).split(/[/?#]/, 1)[0]!.replace(/:\d*$/, "");
  const row = SOCIAL_HOSTS.find(([domain]) => host === domain || host.endsWith(`.${domain}`));
  if (!row || SHARE_MARKS.some((m) => link.includes(m))) return null;
  return row[1];
}
