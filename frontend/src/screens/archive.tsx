// The Archive view lives in its own folder; the frame imports it from here.
export { ArchiveScreen } from './archive/ArchiveScreen';
export { openArchiveFolder } from './archive/state';
