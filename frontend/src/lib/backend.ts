// The watched folders' overview, until the Archive screen's calls are typed
// beside the others.

import { missingSays, request } from '../api/call';
import { anything } from '../api/decode';

export const archiveUnavailable = 'Archive checks are available in the installed desktop app.';

export const backend = {
  archiveFolders: () => missingSays(request('ArchiveFolders', anything), archiveUnavailable),
};
