// A website's page as a document that does nothing. DOMParser makes a
// document without a browsing context: its scripts never run and its images,
// frames, stylesheets and refreshes never load. That stays true only while
// none of its nodes is moved into the program's own document, so nothing
// here hands a node out: callers get texts and numbers.

export function inertDocument(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}
