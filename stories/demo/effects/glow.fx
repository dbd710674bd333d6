// The actor glow, drawn over the whole frame by the "GlowPlane" quad: a warm halo around the
// first actor slot's point (u_worldGlowOffset0), its size set by the actor's glow corners (the
// smaller a slot's contributions, the wider the glow), turned with the view's roll, and as
// bright as the shared opacity, the slot's weight and its flicker make it. Matrices multiply row
// vectors from the right, as the engine stores them.
technique default {
  shaderCombinations { SCF_SKINNING }
  vertexShader {
    attribute vec3 a_position;
    varying vec2 v_ndc;
    void main() {
      v_ndc = a_position.xy;
      gl_Position = vec4(a_position.xy, 0.0, 1.0);
    }
  }
  fragmentShader {
    precision highp float;
    uniform mat4 u_viewMatrix;
    uniform mat4 u_projMatrix;
    uniform float u_opacity;
    uniform mat2 u_zRotMatrix;
    uniform vec4 u_worldGlowOffset0;
    uniform vec4 u_contributions0;
    uniform vec4 u_flicker;
    uniform vec4 u_dist;
    varying vec2 v_ndc;
    void main() {
      vec4 clip = (vec4(u_worldGlowOffset0.xyz, 1.0) * u_viewMatrix) * u_projMatrix;
      if (clip.w <= 0.0) discard;
      // Half extents of the actor in view units: 700 / (extent + 1) undone, then projected.
      vec2 extent = vec2(700.0 / max(u_contributions0.x, 1.0), 700.0 / max(u_contributions0.w, 1.0)) - 1.0;
      vec2 radius = max(extent, vec2(0.25)) * 2.4 * vec2(u_projMatrix[0][0], u_projMatrix[1][1]) / clip.w;
      vec2 d = ((v_ndc - clip.xy / clip.w) * u_zRotMatrix) / radius;
      // Brightest just outside the actor's outline, softer over it and fading away from it.
      float r = length(d);
      float halo = exp(-2.0 * r * r) * mix(0.3, 1.0, smoothstep(0.15, 0.45, r));
      float strength = clamp(u_opacity, 0.0, 1.0) * clamp(5.0 * u_dist.x, 0.0, 1.0) * u_flicker.x;
      gl_FragColor = vec4(vec3(1.0, 0.8, 0.35) * halo * strength, 1.0);
    }
  }
  renderState {
    depthEnable = false; cullingEnable = false;
    blendEnable = true; blendSrc = one; blendDst = one;
  }
}
