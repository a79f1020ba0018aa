export { CopyScreen } from './copy/index';
