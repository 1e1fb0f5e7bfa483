// This page load's identity: sent as clientId with layout and scene saves,
// so the page can recognise and ignore its own change events.
export const pageId: string = crypto.randomUUID();
